/*
 * Works out which font a run of text is drawn with. A code point gives a script, the script picks
 * the slot of the character shape that holds face and size, the face name becomes a CSS family
 * list, and the finished style is written as a CSS font string. The measurer decides whether the
 * document's own face is listed, so the same shape can give different lists with different
 * measurers.
 */
#include "layout/fonts.hpp"

#include <algorithm>

#include "svg/svg_text.hpp"

namespace lumadoc::engine {
namespace {

enum class Generic { Serif, Sans, Mono };

// A case-sensitive substring test, which is why callers list both spellings of some words.
bool contains_any(const std::string& name, std::initializer_list<const char*> parts) {
    return std::any_of(parts.begin(), parts.end(),
                       [&](const char* p) { return name.find(p) != std::string::npos; });
}

// Monospace words are tested first, so a name that holds both Mono and Serif is Mono. An empty
// name gives Sans.
Generic generic_for(const std::string& name) {
    if (contains_any(name, {"Courier", "Mono", "mono", "Consolas", "D2Coding"})) {
        return Generic::Mono;
    }
    // Myeongjo (Batang) faces and Latin serif faces; everything else reads as Gothic.
    if (contains_any(name,
                     {"바탕", "명조", "궁서", "신명", "Batang", "batang", "Myeongjo", "myeongjo",
                      "Serif", "serif", "Times", "Roman", "Georgia", "Garamond", "Book"})) {
        return Generic::Serif;
    }
    return Generic::Sans;
}

// Characters that would end a quoted family name or an XML attribute.
std::string clean_name(const std::string& name) {
    std::string out;
    for (char c : name) {
        // The cast matters where char is signed: the bytes of a Korean name would be negative
        // there, count as below 0x20 and be dropped.
        if (c == '"' || c == '\'' || c == '\\' || c == '<' || c == '>' || c == '&' || c == ';' ||
            static_cast<unsigned char>(c) < 0x20) {
            continue;
        }
        out += c;
    }
    // A name of nothing but spaces and dropped characters ends up empty, and css_family_list then
    // leaves it out.
    while (!out.empty() && out.back() == ' ') {
        out.pop_back();
    }
    return out;
}

} // namespace

// The half-width forms from U+FF61 on are left out, so they do not count as a full em.
bool is_full_width(char32_t cp) {
    return (cp >= 0x1100 && cp <= 0x11FF) || (cp >= 0x2E80 && cp <= 0x303E) ||
           (cp >= 0x3041 && cp <= 0x33FF) || (cp >= 0x3400 && cp <= 0x4DBF) ||
           (cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0xA960 && cp <= 0xA97F) ||
           (cp >= 0xAC00 && cp <= 0xD7FF) || (cp >= 0xF900 && cp <= 0xFAFF) ||
           (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF01 && cp <= 0xFF60) ||
           (cp >= 0xFFE0 && cp <= 0xFFE6) || (cp >= 0x20000 && cp <= 0x3FFFD);
}

// The ranges do not overlap, so the order of the tests is free. Greek and Cyrillic fall through to
// Other, and User is not returned for any code point.
Script script_of(char32_t cp) {
    if ((cp >= 0x1100 && cp <= 0x11FF) || (cp >= 0x3130 && cp <= 0x318F) ||
        (cp >= 0xA960 && cp <= 0xA97F) || (cp >= 0xAC00 && cp <= 0xD7FF)) {
        return Script::Hangul;
    }
    if ((cp >= 0x3400 && cp <= 0x4DBF) || (cp >= 0x4E00 && cp <= 0x9FFF) ||
        (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0x20000 && cp <= 0x3FFFD)) {
        return Script::Hanja;
    }
    if (cp >= 0x3040 && cp <= 0x30FF) {
        return Script::Japanese;
    }
    if ((cp >= 0x2000 && cp <= 0x2BFF) || (cp >= 0x3000 && cp <= 0x303F) ||
        (cp >= 0xE000 && cp <= 0xF8FF)) {
        return Script::Symbol;
    }
    if (cp < 0x0250 || (cp >= 0x1E00 && cp <= 0x1EFF)) {
        return Script::Latin;
    }
    return Script::Other;
}

std::string css_family_list(const std::string& face_name, TextMeasurer& measurer) {
    std::string name = clean_name(face_name);
    std::string out;
    if (!name.empty() && measurer.has_family(name)) {
        out += "'" + name + "', ";
    }
    switch (generic_for(name)) {
    case Generic::Serif:
        out += "'Noto Serif CJK KR', 'NanumMyeongjo', serif";
        break;
    case Generic::Mono:
        out += "'Noto Sans Mono CJK KR', 'NanumGothicCoding', monospace";
        break;
    case Generic::Sans:
        out += "'Noto Sans CJK KR', 'NanumGothic', sans-serif";
        break;
    }
    return out;
}

FontStyle font_style(const Document& document, const CharShape& shape, Script script,
                     TextMeasurer& measurer) {
    // The enum value is used as an index into the font tables and the shape's arrays, so the order
    // of Script must match their slot order.
    auto slot = static_cast<size_t>(script);
    FontStyle style;
    const auto& faces = document.fonts[slot];
    uint16_t id = shape.font_ids[slot];
    // An id beyond the table gives an empty name, which leads to the sans-serif fallbacks alone.
    style.family = css_family_list(id < faces.size() ? faces[id].name : std::string(), measurer);
    double relative = std::clamp<int>(shape.relative_size[slot], 10, 250) / 100.0;
    // Sizes are in hundredths of a point, held between 1 and 4096 points. A base of 1000 at 80
    // percent gives 8 points, which becomes 10.67 px below.
    double points = std::clamp<int32_t>(shape.base_size, 100, 409600) / 100.0 * relative;
    if (shape.superscript || shape.subscript) {
        points *= 0.6;
    }
    style.size_px = points * 96.0 / 72.0;
    style.bold = shape.bold;
    style.italic = shape.italic;
    return style;
}

// CSS wants style and weight before the size and the family last. css_font_size_px also relies on
// the size starting the string or following a space and being directly followed by px.
std::string css_font(const FontStyle& style) {
    std::string out;
    if (style.italic) {
        out += "italic ";
    }
    if (style.bold) {
        out += "bold ";
    }
    append_number(out, style.size_px);
    out += "px ";
    out += style.family;
    return out;
}

} // namespace lumadoc::engine
