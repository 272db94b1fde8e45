#pragma once

// One laid-out page as an <svg> element: cell fills and borders, then every line's text as
// <text> runs placed with the measurer and fitted to the width the file gives the line.

#include <string>

#include "layout/page_layout.hpp"

namespace lumadoc::engine {

std::string page_svg(const Document& document, const PageLayout& page, TextMeasurer& measurer);

} // namespace lumadoc::engine
