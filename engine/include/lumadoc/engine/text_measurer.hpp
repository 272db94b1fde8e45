#pragma once

// How layout learns glyph widths. The viewer page measures with its own canvas, the command-line
// tool with the system's fonts, and the tests with a fixed metric so their figures never depend on
// what is installed.

#include <string_view>

namespace lumadoc::engine {

class TextMeasurer {
public:
    virtual ~TextMeasurer() = default;
    // Advance width in CSS pixels of UTF-8 text drawn in a CSS font shorthand
    // ("[italic ][bold ]<size>px <family list>").
    virtual double measure(std::string_view font_css, std::string_view text) = 0;
    // Whether the drawing side has a font family of this name. Family lists leave out those it
    // lacks: they would be passed over anyway, but only after a lookup for every size and
    // weight they are asked in.
    virtual bool has_family(std::string_view family) {
        (void)family;
        return true;
    }
};

// Every full-width (Hangul, CJK, full-width form) code point is one font size wide and every other
// code point half of it; the size is the first "<number>px" in the font.
class FixedMetricMeasurer final : public TextMeasurer {
public:
    double measure(std::string_view font_css, std::string_view text) override;
};

// The font size in pixels named by a CSS font shorthand, 0 when there is none.
double css_font_size_px(std::string_view font_css);

} // namespace lumadoc::engine
