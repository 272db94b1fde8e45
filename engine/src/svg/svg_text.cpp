/*
 * Builds SVG markup by appending to a string the caller owns, without clearing it or keeping state
 * between calls. The box and line-end writers go through append_attribute, which like the number
 * list goes through append_number, so coordinates share one rounding and one format. Text and
 * colors have writers of their own.
 */
#include "svg/svg_text.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace lumadoc::engine {

void append_number(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out += '0';
        return;
    }
    // Far beyond any page, and small enough that the hundredths fit in a long long: llround of a
    // larger value is unspecified (LLONG_MIN in practice, whose negation below is undefined).
    constexpr double LIMIT = 1e15;
    value = std::clamp(value, -LIMIT, LIMIT);
    // Rounding comes before the sign is looked at: -0.25 gives -25 and is written "-0.25", while
    // -0.004 rounds to 0 and is written "0" with no minus sign.
    long long hundredths = std::llround(value * 100.0);
    if (hundredths < 0) {
        out += '-';
        hundredths = -hundredths;
    }
    out += std::to_string(hundredths / 100);
    int frac = static_cast<int>(hundredths % 100);
    if (frac != 0) {
        out += '.';
        // The tenths digit is written even when it is 0, so 305 hundredths become 3.05 and not
        // 3.5; 1250 stop after one digit, as 12.5.
        out += static_cast<char>('0' + frac / 10);
        if (frac % 10 != 0) {
            out += static_cast<char>('0' + frac % 10);
        }
    }
}

void append_xml_escaped(std::string& out, std::string_view s) {
    for (size_t i = 0; i < s.size(); ++i) {
        // Unsigned, so that UTF-8 bytes from 0x80 up do not turn negative and get dropped by the
        // control-character test below.
        unsigned char c = static_cast<unsigned char>(s[i]);
        switch (c) {
        case '&':
            out += "&amp;";
            continue;
        case '<':
            out += "&lt;";
            continue;
        case '>':
            out += "&gt;";
            continue;
        case '"':
            out += "&quot;";
            continue;
        default:
            break;
        }
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
            continue;
        }
        // U+FFFE and U+FFFF are EF BF BE / EF BF BF.
        if (c == 0xEF && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0xBF &&
            (static_cast<unsigned char>(s[i + 2]) == 0xBE ||
             static_cast<unsigned char>(s[i + 2]) == 0xBF)) {
            // Together with the loop's own step this passes all three bytes.
            i += 2;
            continue;
        }
        out += static_cast<char>(c);
    }
}

void append_attribute(std::string& out, const char* name, double value) {
    out += ' ';
    out += name;
    out += "=\"";
    append_number(out, value);
    out += '"';
}

void append_box(std::string& out, double x, double y, double width, double height) {
    append_attribute(out, "x", x);
    append_attribute(out, "y", y);
    append_attribute(out, "width", width);
    append_attribute(out, "height", height);
}

void append_ends(std::string& out, double x1, double y1, double x2, double y2) {
    append_attribute(out, "x1", x1);
    append_attribute(out, "y1", y1);
    append_attribute(out, "x2", x2);
    append_attribute(out, "y2", y2);
}

void append_numbers(std::string& out, std::initializer_list<double> values) {
    bool first = true;
    for (double v : values) {
        if (!first) {
            out += ' ';
        }
        first = false;
        append_number(out, v);
    }
}

void append_color(std::string& out, uint32_t rgb) {
    static constexpr char HEX[] = "0123456789abcdef";
    out += '#';
    // Highest hex digit first, six in all; bits above the low 24 are ignored.
    for (int shift = 20; shift >= 0; shift -= 4) {
        out += HEX[(rgb >> shift) & 0xF];
    }
}

} // namespace lumadoc::engine
