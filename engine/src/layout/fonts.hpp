#pragma once

// Fonts as the browser sees them: the document's face names mapped to family lists that end in
// Korean fonts installed on Linux and a generic family, and the CSS shorthand used both to
// measure and to draw, so that the two always agree.

#include <string>

#include "lumadoc/engine/document.hpp"
#include "lumadoc/engine/text_measurer.hpp"

namespace lumadoc::engine {

enum class Script : uint8_t { Hangul, Latin, Hanja, Japanese, Other, Symbol, User };

// The language slot of a character shape that a code point is drawn with.
Script script_of(char32_t cp);

// Whether a code point takes a full em in CJK typesetting.
bool is_full_width(char32_t cp);

// "'함초롬바탕', 'Noto Serif CJK KR', 'NanumMyeongjo', serif" for a face name; quotes and markup
// characters in the name are dropped, so the list fits in a double-quoted attribute as it is.
// A face the measurer lacks is left out; the fallbacks still follow its name.
std::string css_family_list(const std::string& face_name, TextMeasurer& measurer);

struct FontStyle {
    std::string family; // CSS family list
    double size_px = 0;
    bool bold = false;
    bool italic = false;
};

FontStyle font_style(const Document& document, const CharShape& shape, Script script,
                     TextMeasurer& measurer);

// "[italic ][bold ]<size>px <family list>"
std::string css_font(const FontStyle& style);

} // namespace lumadoc::engine
