#pragma once

// A document laid out into pages. Pagination happens once, when the document is built (the line
// breaks and vertical positions come from the file); each page is measured and written as SVG
// only when it is asked for, so the first pages show before the rest are measured.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "lumadoc/engine/document.hpp"
#include "lumadoc/engine/result.hpp"
#include "lumadoc/engine/text_measurer.hpp"

namespace lumadoc::engine {

struct PageSize {
    double width_px = 0;
    double height_px = 0;
};

struct PagedDocumentData;

class PagedDocument {
public:
    // The measurer is used here only for paragraphs that carry no stored line layout.
    static PagedDocument build(Document document, TextMeasurer& measurer);

    PagedDocument(PagedDocument&&) noexcept;
    PagedDocument& operator=(PagedDocument&&) noexcept;
    ~PagedDocument();

    // Set when layout stopped at one of the engine's caps ("문서가 너무 큽니다: 쪽 20,000쪽
    // 초과"); such a document has no pages.
    const std::optional<Error>& error() const;

    size_t page_count() const;
    PageSize page_size(size_t page) const;
    // One complete <svg> element; empty when the page does not exist.
    std::string render_svg(size_t page, TextMeasurer& measurer) const;

    const Document& document() const;

private:
    explicit PagedDocument(std::unique_ptr<PagedDocumentData> data);
    std::unique_ptr<PagedDocumentData> m_data;
};

} // namespace lumadoc::engine
