// The engine's whole open, as the viewer page drives it through the WebAssembly bindings: a
// document from its bytes (format found by content), laid out into pages, the first pages drawn
// as SVG; besides, the format sniffing, the stored preview and the text extraction.
// Input: a raw HWP 5 or HWPX file, or packed parts (see fuzz_support.hpp) that the target wraps
// into a compound file or a stored ZIP package. Built twice, as open_hwp5 and open_hwpx, each
// with a corpus of its own.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "byte_builder.hpp"
#include "fuzz_support.hpp"
#include "lumadoc/engine/engine.hpp"
#include "lumadoc/engine/pages.hpp"

namespace {

using namespace lumadoc;
using engine::test::Bytes;

// Pages drawn per input: the page shows the first ones before the rest are asked for.
constexpr size_t PAGES_DRAWN = 2;

// Compound-file names hold at most 31 characters; the builder takes ASCII only.
std::string cfb_path(const std::string& name) {
    std::string out;
    size_t component = 0;
    for (char c : name) {
        if (c == '/') {
            if (component == 0) {
                continue;
            }
            component = 0;
            out.push_back('/');
            continue;
        }
        if (component == 31 || static_cast<unsigned char>(c) < 0x20 ||
            static_cast<unsigned char>(c) > 0x7E) {
            continue;
        }
        out.push_back(c);
        ++component;
    }
    while (!out.empty() && out.back() == '/') {
        out.pop_back();
    }
    return out;
}

Bytes materialize(const uint8_t* data, size_t size) {
    std::span<const uint8_t> bytes(data, size);
    if (fuzz::starts_with(bytes, fuzz::PACK_HWP5)) {
        engine::test::CfbBuilder builder;
        std::vector<std::string> seen;
        for (auto& part : fuzz::unpack_parts(bytes)) {
            std::string path = cfb_path(part.name);
            // The builder keeps one entry per path; a repeated one would be a second stream of
            // the same name, which no writer makes.
            if (path.empty() || std::find(seen.begin(), seen.end(), path) != seen.end()) {
                continue;
            }
            // A stream and a storage of the same name cannot both exist.
            bool clash = std::any_of(seen.begin(), seen.end(), [&](const std::string& other) {
                return other.rfind(path + "/", 0) == 0 || path.rfind(other + "/", 0) == 0;
            });
            if (clash) {
                continue;
            }
            seen.push_back(path);
            builder.stream(path, std::move(part.data));
        }
        return builder.build().bytes;
    }
    if (fuzz::starts_with(bytes, fuzz::PACK_HWPX)) {
        std::vector<engine::test::ZipItem> items;
        for (auto& part : fuzz::unpack_parts(bytes)) {
            items.push_back({std::move(part.name), std::move(part.data), false});
        }
        return engine::test::build_zip(items);
    }
    return Bytes(data, data + size);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Bytes bytes = materialize(data, size);
    (void)engine::detect_format(bytes);
    auto preview = engine::read_preview(bytes);
    if (preview) {
        fuzz::check(preview->has_text || preview->text.empty(), "preview text without has_text");
    }
    auto document = engine::open_document(bytes);
    if (!document) {
        fuzz::check(!document.error().message.empty(), "refusal without a message");
        return 0;
    }
    (void)engine::extract_text(document.value());
    engine::FixedMetricMeasurer measurer;
    auto pages = engine::PagedDocument::build(std::move(document).value(), measurer);
    size_t count = pages.page_count();
    for (size_t page = 0; page < std::min(count, PAGES_DRAWN); ++page) {
        std::string svg = pages.render_svg(page, measurer);
        fuzz::check(svg.rfind("<svg", 0) == 0, "a page is not drawn as an <svg> element");
        (void)pages.page_size(page);
    }
    fuzz::check(pages.render_svg(count, measurer).empty(), "a page past the end is drawn");
    return 0;
}
