#pragma once

#include <nlohmann/json.hpp>

#include "host/common/result.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace lumadoc::host {

// Compact JSON text of a value, the same text as `value.dump()` gives, but several times faster
// on long strings (a whole document travels as one string in a reply). Ill-formed UTF-8 in a
// string is replaced by U+FFFD instead of failing.
std::string to_json_text(const nlohmann::ordered_json& value);

// The same text appended to `out`.
void append_json_text(std::string& out, const nlohmann::ordered_json& value);

// A string's JSON text, quotes included, appended to `out`.
void append_json_string(std::string& out, std::string_view text);

// The length of a well-formed UTF-8 string's JSON text, quotes included, without writing it:
// control characters grow up to six times, so a caller can refuse text whose answer would be
// far larger than the text itself.
std::size_t json_string_size(std::string_view text);

// The bridge's answer to the page: `{"ok":value}` or `{"err":message}`.
std::string reply_envelope_text(const Result<nlohmann::ordered_json>& result);

} // namespace lumadoc::host
