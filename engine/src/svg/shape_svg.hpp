#pragma once

// Pictures and drawing objects as SVG: geometry mapped through each shape's transform into page
// pixels (Bézier curves stay exact under affine maps), outlines, fills, shadows and arrowheads,
// and embedded images as data URIs.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "layout/page_layout.hpp"

namespace lumadoc::engine {

struct ImageInfo {
    const char* mime = nullptr; // null when the browser cannot show the format
    uint32_t width = 0;         // pixels, 0 when unknown
    uint32_t height = 0;
};

// Format and pixel size from the first bytes of an image file.
ImageInfo sniff_image(std::span<const uint8_t> bytes);

// Per document: the data URI of each bin-data item, made once.
struct ImageCache {
    std::vector<std::string> uris; // parallel to Document::bin_data; "-" = cannot be shown
    std::vector<ImageInfo> infos;  // what the item's header says, once it has a URI
    size_t page_bytes = 0;         // data URIs written into the page being drawn
};

struct SvgIds {
    std::string prefix; // unique per page, so pages inlined into one page never share ids
    uint32_t next = 0;
};

// Writes one placed object; `x_px` and `y_px` is the top-left of its box.
void write_object(std::string& out, const Document& document, const Control& control,
                  double x_px, double y_px, ImageCache& images, SvgIds& ids);

// A gradient definition appended to `defs`; returns its id.
std::string gradient_def(std::string& defs, const Gradient& g, SvgIds& ids);

void append_base64(std::string& out, std::span<const uint8_t> bytes);

} // namespace lumadoc::engine
