/*
 * Writes JSON values as compact text, appending to one output string while walking the value
 * recursively. Strings take their own path: ill-formed UTF-8 is replaced first, then stretches
 * without escapes are found eight bytes at a time and copied whole. The size calculation uses the
 * same block test and must stay in step with the escapes written here.
 */
#include "host/common/json_text.hpp"

#include "host/common/text.hpp"

#include <cstdint>
#include <cstring>

namespace lumadoc::host {

namespace {

using Json = nlohmann::ordered_json;

constexpr std::uint64_t ONES = 0x0101010101010101ULL;
constexpr std::uint64_t HIGHS = 0x8080808080808080ULL;

// Whether any of 8 bytes is a control character, a quote or a backslash. The bit tricks are
// exact about "any": a borrow can only mark bytes above one that really matches.
bool needs_escape(std::uint64_t bytes) {
    // Subtracting 0x20 sets a byte's top bit when it is smaller: 0x1F becomes 0xFF, while 0x20
    // becomes 0. Masking with ~bytes drops bytes of 0x80 and above, so UTF-8 sequences do not
    // count as matches.
    std::uint64_t below_space = (bytes - ONES * 0x20) & ~bytes & HIGHS;
    std::uint64_t quote = bytes ^ (ONES * '"');
    std::uint64_t backslash = bytes ^ (ONES * '\\');
    // The XOR turned a matching byte into 0, and 0 minus 1 sets the top bit.
    std::uint64_t is_quote = (quote - ONES) & ~quote & HIGHS;
    std::uint64_t is_backslash = (backslash - ONES) & ~backslash & HIGHS;
    return (below_space | is_quote | is_backslash) != 0;
}

void append_escaped_byte(std::string& out, unsigned char c) {
    switch (c) {
    case '"':
        out += "\\\"";
        return;
    case '\\':
        out += "\\\\";
        return;
    case '\b':
        out += "\\b";
        return;
    case '\t':
        out += "\\t";
        return;
    case '\n':
        out += "\\n";
        return;
    case '\f':
        out += "\\f";
        return;
    case '\r':
        out += "\\r";
        return;
    default:
        break;
    }
    static constexpr char HEX[] = "0123456789abcdef";
    out += "\\u00";
    out += HEX[c >> 4];
    out += HEX[c & 0xF];
}

std::size_t escape_growth(unsigned char c) {
    switch (c) {
    case '"':
    case '\\':
    case '\b':
    case '\t':
    case '\n':
    case '\f':
    case '\r':
        return 1;
    default:
        return c < 0x20 ? 5 : 0;
    }
}

void append_string(std::string& out, std::string_view text) {
    if (!is_valid_utf8(text)) {
        // Goes one level deep, since the replaced text is well-formed.
        append_string(out, replace_ill_formed_utf8(text));
        return;
    }
    out.reserve(out.size() + text.size() + 2);
    out += '"';
    const char* data = text.data();
    std::size_t size = text.size();
    // Start of the bytes not yet copied. For a"b the quote at 1 copies "a", writes the escape and
    // moves the start to 2; the final append copies "b".
    std::size_t run_start = 0;
    std::size_t i = 0;
    while (i < size) {
        if (size - i >= 8) {
            // Copied with memcpy because i can be at any alignment. After a hit the loop moves on
            // by one byte and tries a block again from there.
            std::uint64_t block;
            std::memcpy(&block, data + i, 8);
            if (!needs_escape(block)) {
                i += 8;
                continue;
            }
        }
        auto c = static_cast<unsigned char>(data[i]);
        if (c < 0x20 || c == '"' || c == '\\') {
            out.append(data + run_start, i - run_start);
            append_escaped_byte(out, c);
            run_start = i + 1;
        }
        ++i;
    }
    out.append(data + run_start, size - run_start);
    out += '"';
}

void append_value(std::string& out, const Json& value) {
    switch (value.type()) {
    case Json::value_t::string:
        append_string(out, value.get_ref<const std::string&>());
        return;
    case Json::value_t::array: {
        out += '[';
        bool first = true;
        for (const auto& element : value) {
            if (!first)
                out += ',';
            first = false;
            append_value(out, element);
        }
        out += ']';
        return;
    }
    case Json::value_t::object: {
        out += '{';
        bool first = true;
        // An ordered_json object yields its keys in insertion order, so the text keeps that order.
        for (const auto& [key, element] : value.items()) {
            if (!first)
                out += ',';
            first = false;
            append_string(out, key);
            out += ':';
            append_value(out, element);
        }
        out += '}';
        return;
    }
    default:
        // Numbers, booleans and null: the library's own formatting.
        out += value.dump(-1, ' ', false, Json::error_handler_t::replace);
        return;
    }
}

} // namespace

std::string to_json_text(const nlohmann::ordered_json& value) {
    std::string out;
    append_value(out, value);
    return out;
}

void append_json_text(std::string& out, const nlohmann::ordered_json& value) {
    append_value(out, value);
}

void append_json_string(std::string& out, std::string_view text) {
    append_string(out, text);
}

// Counts the bytes as given plus two quotes, without building the text. It equals the written
// length for well-formed UTF-8, as no replacement is considered here.
std::size_t json_string_size(std::string_view text) {
    std::size_t size = text.size() + 2;
    const char* data = text.data();
    std::size_t i = 0;
    while (i < text.size()) {
        if (text.size() - i >= 8) {
            std::uint64_t block;
            std::memcpy(&block, data + i, 8);
            if (!needs_escape(block)) {
                i += 8;
                continue;
            }
        }
        size += escape_growth(static_cast<unsigned char>(data[i]));
        ++i;
    }
    return size;
}

// Gives {"ok":value} or {"err":"text"}; a null value still gives {"ok":null}, so the key alone
// tells success from failure.
std::string reply_envelope_text(const Result<nlohmann::ordered_json>& result) {
    std::string out = result ? "{\"ok\":" : "{\"err\":";
    if (result)
        append_value(out, result.value());
    else
        append_string(out, result.error());
    out += '}';
    return out;
}

} // namespace lumadoc::host
