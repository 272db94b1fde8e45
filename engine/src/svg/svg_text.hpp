#pragma once

// Small writers for SVG markup: fixed-point numbers without locale or printf, and XML escaping.

#include <string>
#include <string_view>

namespace lumadoc::engine {

// Up to two decimals, trailing zeros dropped: 12.5, 3, -0.25.
void append_number(std::string& out, double value);

// Escapes &, <, > and " (attributes are double-quoted) and drops code points XML does not allow (C0
// controls other than tab, line feed and carriage return; U+FFFE, U+FFFF).
void append_xml_escaped(std::string& out, std::string_view utf8);

// "#rrggbb"
void append_color(std::string& out, uint32_t rgb);

} // namespace lumadoc::engine
