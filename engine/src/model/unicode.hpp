#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace lumadoc::engine {

// Appends one code point as UTF-8; invalid code points become U+FFFD.
void append_utf8(std::string& out, char32_t cp);

// UTF-16 code units to UTF-8; unpaired surrogates become U+FFFD.
std::string utf16_to_utf8(std::u16string_view text);
std::string utf16le_bytes_to_utf8(std::span<const uint8_t> bytes);

// UTF-8 to UTF-16; malformed sequences become U+FFFD.
std::u16string utf8_to_utf16(std::string_view text);

// The word processor writes some characters as private-use code points (U+E000-U+F8FF), which
// no font on this system draws.
inline bool is_private_use(char32_t cp) {
    return cp >= 0xE000 && cp <= 0xF8FF;
}

// What text extraction gives for a code point: the Unicode character a known private-use code
// point stands for, every other code point as it is stored.
char32_t extracted_code_point(char32_t cp);

// Drawn for private-use code points of unknown meaning: the box readers know from a missing
// glyph. A middle dot would pass for punctuation the writer never typed, and the box keeps the
// width of a full character such as the archaic syllables the writer also keeps there.
inline constexpr char32_t UNKNOWN_PRIVATE_USE_MARK = 0x25A1;

// What a page draws for a code point: as extracted, with unknown private-use code points as
// UNKNOWN_PRIVATE_USE_MARK.
char32_t drawn_code_point(char32_t cp);

// The address of a hyperlink field from its command ("https\\://example.org;1;0;0;": colons
// escaped, options after the first unescaped semicolon). Only web and mail addresses are kept.
std::string link_from_command(std::string_view command);

} // namespace lumadoc::engine
