#pragma once

// Lays out the word processor's equation scripts ("a over b", "sqrt x", "sum from {i=1} to n",
// "matrix{a & b # c & d}", "LEFT ( ... RIGHT )", ...) as a box of SVG elements. Glyphs are
// measured with the given measurer; their heights come from fixed proportions of the font size,
// since the measurer only knows advances.

#include <cstdint>
#include <string>
#include <string_view>

#include "lumadoc/engine/text_measurer.hpp"

namespace lumadoc::engine {

struct EquationLayout {
    std::string svg; // SVG elements (text, line, path), origin at the box's top-left, in px
    double width_px = 0;
    double height_px = 0;
    double baseline_px = 0; // from the top
};

// Lays out an equation script at a base font size (px) in a colour (0xRRGGBB). Text is drawn and
// measured in EQUATION_FONT_FAMILY, with "italic" for identifiers. Any input is accepted: unknown
// words come out as their text, unbalanced braces close at the end, and nesting deeper than a
// fixed limit is shown as its source text.
EquationLayout layout_equation(std::string_view script_utf8, double font_px, uint32_t color,
                               TextMeasurer& measurer);

inline constexpr std::string_view EQUATION_FONT_FAMILY =
    "'Latin Modern Math', 'STIX Two Math', serif";

} // namespace lumadoc::engine
