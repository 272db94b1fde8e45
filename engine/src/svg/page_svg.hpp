#pragma once

// One laid-out page as an <svg> element: objects behind the text, cell fills and borders, the
// other objects, then every line's text as <text> runs placed with the measurer and fitted to
// the width the file gives the line.

#include <string>

#include "layout/page_layout.hpp"

namespace lumadoc::engine {

struct ImageCache;

// `page_index` keeps the ids of gradients and clips unique among pages shown together.
std::string page_svg(const Document& document, const PageLayout& page, size_t page_index,
                     TextMeasurer& measurer, ImageCache& images);

} // namespace lumadoc::engine
