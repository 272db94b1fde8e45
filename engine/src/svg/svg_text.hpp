#pragma once

// Small writers for SVG markup: fixed-point numbers without locale or printf, and XML escaping.

#include <initializer_list>
#include <string>
#include <string_view>

namespace lumadoc::engine {

// Up to two decimals, trailing zeros dropped: 12.5, 3, -0.25. Values that are not finite are
// written 0, and magnitudes are capped at 1e15.
void append_number(std::string& out, double value);

// Escapes &, <, > and " (attributes are double-quoted) and drops code points XML does not allow (C0
// controls other than tab, line feed and carriage return; U+FFFE, U+FFFF).
void append_xml_escaped(std::string& out, std::string_view utf8);

// ` name="value"` with the value written by append_number.
void append_attribute(std::string& out, const char* name, double value);

// ` x=".." y=".." width=".." height=".."`
void append_box(std::string& out, double x, double y, double width, double height);

// ` x1=".." y1=".." x2=".." y2=".."`
void append_ends(std::string& out, double x1, double y1, double x2, double y2);

// Numbers separated by single spaces, as viewBox and transform lists want them.
void append_numbers(std::string& out, std::initializer_list<double> values);

// "#rrggbb"
void append_color(std::string& out, uint32_t rgb);

} // namespace lumadoc::engine
