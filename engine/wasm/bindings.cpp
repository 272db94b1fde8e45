// The engine as the viewer page sees it: a document built from file bytes, its page count and
// each page as SVG, with glyph widths from the page's global measureTextWidth(font, text) and the
// faces it has from fontFamilyAvailable(name).
// Built without C++ exceptions: construction never fails here; the wrapper module asks ok() and
// turns error() into a JavaScript Error. Files over the engine's caps are refused the same way,
// a file too large for the heap before its bytes are copied into it.

#include <emscripten.h>
#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "lumadoc/engine/engine.hpp"
#include "lumadoc/engine/pages.hpp"

namespace {

using namespace lumadoc::engine;

// clang-format off
EM_JS(double, js_measure_text_width, (const char* font, const char* text), {
    var measure = globalThis.measureTextWidth;
    if (typeof measure !== 'function') {
        return -1;
    }
    var width = Number(measure(UTF8ToString(font), UTF8ToString(text)));
    return isFinite(width) ? width : -1;
});

EM_JS(int, js_font_family_available, (const char* family), {
    var available = globalThis.fontFamilyAvailable;
    if (typeof available !== 'function') {
        return 1;
    }
    return available(UTF8ToString(family)) ? 1 : 0;
});
// clang-format on

class PageMeasurer final : public TextMeasurer {
public:
    double measure(std::string_view font_css, std::string_view text) override {
        m_font.assign(font_css);
        m_text.assign(text);
        double width = js_measure_text_width(m_font.c_str(), m_text.c_str());
        if (width < 0) {
            // No callback on the page: fall back to fixed metrics rather than draw nothing.
            return m_fallback.measure(font_css, text);
        }
        return width;
    }

    // Asked once per face name: the answer holds for the document's life.
    bool has_family(std::string_view family) override {
        auto known = m_families.find(family);
        if (known != m_families.end()) {
            return known->second;
        }
        std::string name(family);
        bool available = js_font_family_available(name.c_str()) != 0;
        m_families.emplace(std::move(name), available);
        return available;
    }

private:
    std::string m_font;
    std::string m_text;
    FixedMetricMeasurer m_fallback;
    std::map<std::string, bool, std::less<>> m_families;
};

class HwpDocument {
public:
    explicit HwpDocument(const emscripten::val& bytes) {
        const double length = bytes["length"].as<double>();
        if (auto fits = check_document_size(static_cast<uint64_t>(length)); !fits) {
            m_error = fits.error().message;
            return;
        }
        // The file's own bytes are let go before layout, which needs the room for pictures.
        auto doc = [&] {
            std::vector<uint8_t> data(static_cast<size_t>(length));
            emscripten::val view(emscripten::typed_memory_view(data.size(), data.data()));
            view.call<void>("set", bytes);
            return open_document(data);
        }();
        if (!doc) {
            m_error = doc.error().message;
            return;
        }
        auto pages = PagedDocument::build(std::move(doc).value(), m_measurer);
        if (pages.error()) {
            m_error = pages.error()->message;
            return;
        }
        m_pages.emplace(std::move(pages));
    }

    bool ok() const { return m_pages.has_value(); }
    std::string error() const { return m_error; }
    int page_count() const { return m_pages ? static_cast<int>(m_pages->page_count()) : 0; }

    std::string render_page_svg(int page) {
        if (!m_pages || page < 0) {
            return {};
        }
        return m_pages->render_svg(static_cast<size_t>(page), m_measurer);
    }

private:
    PageMeasurer m_measurer;
    std::optional<PagedDocument> m_pages;
    std::string m_error;
};

} // namespace

EMSCRIPTEN_BINDINGS(lumadoc_hwp) {
    emscripten::class_<HwpDocument>("HwpDocument")
        .constructor<const emscripten::val&>()
        .function("ok", &HwpDocument::ok)
        .function("error", &HwpDocument::error)
        .function("pageCount", &HwpDocument::page_count)
        .function("renderPageSvg", &HwpDocument::render_page_svg);
}
