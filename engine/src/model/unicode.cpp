/*
 * Converts between UTF-8, UTF-16 and code points, maps private-use characters for extraction and
 * drawing, and takes the link out of a command string. The conversions never fail: malformed input
 * turns into U+FFFD and decoding goes on. A link that doesn't pass the checks comes back as an
 * empty string.
 */
#include "model/unicode.hpp"

#include "container/byte_reader.hpp"

namespace lumadoc::engine {

void append_utf8(std::string& out, char32_t cp) {
    // Surrogates and values past U+10FFFF have no UTF-8 form.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        cp = 0xFFFD;
    }
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string utf16_to_utf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t u = text[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600. An
            // unpaired half skips this and ends as U+FFFD in append_utf8().
            u = 0x10000 + ((u - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        append_utf8(out, u);
    }
    return out;
}

std::string utf16le_bytes_to_utf8(std::span<const uint8_t> bytes) {
    std::u16string units;
    units.reserve(bytes.size() / 2);
    // An odd last byte is ignored.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        units.push_back(static_cast<char16_t>(load_u16(bytes.data() + i)));
    }
    return utf16_to_utf8(units);
}

std::u16string utf8_to_utf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        auto b0 = static_cast<unsigned char>(text[i]);
        // Stands unless a full sequence proves valid. With len left at 1, decoding resumes at the
        // very next byte, so a bad sequence costs one mark for each byte that can't start a
        // character.
        char32_t cp = 0xFFFD;
        size_t len = 1;
        if (b0 < 0x80) {
            cp = b0;
        } else if (b0 >= 0xC2 && b0 <= 0xF4) {
            size_t need = b0 < 0xE0 ? 2 : (b0 < 0xF0 ? 3 : 4);
            if (i + need <= text.size()) {
                // Drops the length bits of the lead byte: for three bytes the mask is 0xFF >> 4 =
                // 0x0F, so 0xEA leaves 0x0A.
                char32_t v = b0 & (0xFF >> (need + 1));
                bool good = true;
                for (size_t k = 1; k < need; ++k) {
                    auto b = static_cast<unsigned char>(text[i + k]);
                    if ((b & 0xC0) != 0x80) {
                        good = false;
                        break;
                    }
                    v = (v << 6) | (b & 0x3F);
                }
                // Smallest value that needs each length, to refuse overlong forms: E0 80 80
                // decodes to 0, below 0x800.
                const char32_t min_for_len[] = {0, 0, 0x80, 0x800, 0x10000};
                if (good && v >= min_for_len[need] && v <= 0x10FFFF &&
                    !(v >= 0xD800 && v <= 0xDFFF)) {
                    cp = v;
                    len = need;
                }
            }
        }
        i += len;
        if (cp >= 0x10000) {
            // The reverse of the pairing in utf16_to_utf8(): U+1F600 leaves 0xF600, split into
            // D83D and DE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

char32_t extracted_code_point(char32_t cp) {
    // Only where the documents leave no doubt: U+F09E stands where a middle dot belongs
    // ("성희롱·성폭력", "운영·유지관리") and as the mark of third-level list items.
    switch (cp) {
    case 0xF09E:
        return 0x00B7;
    default:
        return cp;
    }
}

char32_t drawn_code_point(char32_t cp) {
    // The mapping comes first, so U+F09E is drawn as a middle dot; only private-use characters
    // still left become the mark, whereas extracted text keeps them.
    char32_t out = extracted_code_point(cp);
    return is_private_use(out) ? UNKNOWN_PRIVATE_USE_MARK : out;
}

// The link runs to the first unescaped semicolon, and a backslash makes the next character
// literal: a\;b;c yields a;b. At most 4096 bytes are kept.
std::string link_from_command(std::string_view command) {
    std::string url;
    for (size_t i = 0; i < command.size() && url.size() < 4096; ++i) {
        char c = command[i];
        if (c == '\\' && i + 1 < command.size()) {
            url += command[++i];
            continue;
        }
        if (c == ';') {
            break;
        }
        url += c;
    }
    // Only the link's side is lowercased, so prefixes must be given in lower case.
    auto starts = [&](std::string_view prefix) {
        if (url.size() < prefix.size()) {
            return false;
        }
        for (size_t i = 0; i < prefix.size(); ++i) {
            char c = url[i];
            if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
            }
            if (c != prefix[i]) {
                return false;
            }
        }
        return true;
    };
    if (!starts("http://") && !starts("https://") && !starts("mailto:")) {
        return {};
    }
    for (char c : url) {
        // The cast matters where char is signed: bytes from 0x80 up would be negative and count as
        // control characters, refusing links with non-ASCII text.
        if (static_cast<unsigned char>(c) < 0x20 || c == ' ' || c == '"' || c == '<' || c == '>') {
            return {};
        }
    }
    return url;
}

} // namespace lumadoc::engine
