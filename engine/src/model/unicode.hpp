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

} // namespace lumadoc::engine
