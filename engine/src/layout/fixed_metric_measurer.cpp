/*
 * Estimates text width from the pixel size in a CSS font string alone: full-width characters take
 * one em and the others half. The family list and the bold and italic words do not affect the
 * result.
 */
#include "layout/fonts.hpp"
#include "lumadoc/engine/text_measurer.hpp"
#include "model/unicode.hpp"

namespace lumadoc::engine {

// A size must start the string or follow a space, so the digit in D2Coding is passed over. Returns
// 0 when no size is found.
double css_font_size_px(std::string_view font) {
    // The first token of digits and dots directly followed by "px".
    for (size_t i = 0; i < font.size(); ++i) {
        if (font[i] < '0' || font[i] > '9' || (i > 0 && font[i - 1] != ' ')) {
            continue;
        }
        double whole = 0;
        // Zero means that no dot has been seen. In 13.5 the whole part reaches 13, the dot sets
        // 0.1, and the 5 adds 0.5.
        double scale = 0;
        size_t j = i;
        for (; j < font.size() && ((font[j] >= '0' && font[j] <= '9') || font[j] == '.'); ++j) {
            if (font[j] == '.') {
                scale = scale == 0 ? 0.1 : scale;
                continue;
            }
            if (scale == 0) {
                whole = whole * 10 + (font[j] - '0');
            } else {
                whole += (font[j] - '0') * scale;
                scale /= 10;
            }
        }
        if (font.substr(j, 2) == "px") {
            return whole;
        }
        // Go on after a number that is not a size, such as a weight of 700.
        i = j;
    }
    return 0;
}

double FixedMetricMeasurer::measure(std::string_view font_css, std::string_view text) {
    double size = css_font_size_px(font_css);
    double width = 0;
    std::u16string units = utf8_to_utf16(text);
    for (size_t i = 0; i < units.size(); ++i) {
        char32_t cp = units[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < units.size()) {
            // Joins a surrogate pair so that it counts once: D83D DE00 becomes 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        }
        // At 16 px, A adds 8 and 한 adds 16.
        width += is_full_width(cp) ? size : size / 2;
    }
    return width;
}

} // namespace lumadoc::engine
