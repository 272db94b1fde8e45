/*
 * Ties a document to the pages laid out from it and answers questions about them by page index.
 * Pagination runs once, when the object is built; page sizes, the error and the SVG are then read
 * or drawn from that stored layout, so the document must not change afterwards.
 */
#include <memory>

#include "layout/page_layout.hpp"
#include "lumadoc/engine/pages.hpp"
#include "svg/page_svg.hpp"
#include "svg/shape_svg.hpp"

namespace lumadoc::engine {

struct PagedDocumentData {
    Document document;
    Pagination pagination; // points into document, which therefore never moves
    mutable ImageCache images; // data URIs made on first use, kept for later pages
};

PagedDocument::PagedDocument(std::unique_ptr<PagedDocumentData> data) : m_data(std::move(data)) {}
// The moves hand over the pointer alone, so the document keeps its address and the layout's
// pointers into it stay valid.
PagedDocument::PagedDocument(PagedDocument&&) noexcept = default;
PagedDocument& PagedDocument::operator=(PagedDocument&&) noexcept = default;
PagedDocument::~PagedDocument() = default;

PagedDocument PagedDocument::build(Document document, TextMeasurer& measurer) {
    auto data = std::make_unique<PagedDocumentData>();
    data->document = std::move(document);
    data->pagination = paginate(data->document, measurer);
    return PagedDocument(std::move(data));
}

const std::optional<Error>& PagedDocument::error() const {
    return m_data->pagination.error;
}

size_t PagedDocument::page_count() const {
    return m_data->pagination.pages.size();
}

PageSize PagedDocument::page_size(size_t page) const {
    if (page >= page_count()) {
        // An index past the end is answered with a default value, not an error.
        return {};
    }
    const PageLayout& p = m_data->pagination.pages[page];
    return {page_side_px(p.width), page_side_px(p.height)};
}

std::string PagedDocument::render_svg(size_t page, TextMeasurer& measurer) const {
    if (page >= page_count()) {
        return {};
    }
    return page_svg(m_data->document, m_data->pagination.pages[page], page, measurer,
                    m_data->images);
}

const Document& PagedDocument::document() const {
    return m_data->document;
}

} // namespace lumadoc::engine
