#pragma once

// One laid-out page as an <svg> element: objects behind the text, cell fills and borders, the
// other objects, then every line's text as <text> runs placed with the measurer and fitted to
// the width the file gives the line.

#include <cstdint>
#include <string>

#include "layout/page_layout.hpp"

namespace lumadoc::engine {

struct ImageCache;

// A page's side in CSS pixels as drawn: whole quarter pixels. The web view lays boxes out in
// 64ths of a pixel; a page it cannot hold exactly is drawn scaled by a hair, and its text then
// asks for fonts at sizes of their own instead of those its widths were measured at.
double page_side_px(int64_t hwpunit);

// `page_index` keeps the ids of gradients and clips unique among pages shown together.
std::string page_svg(const Document& document, const PageLayout& page, size_t page_index,
                     TextMeasurer& measurer, ImageCache& images);

} // namespace lumadoc::engine
