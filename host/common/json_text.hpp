#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace lumadoc::host {

// Compact JSON text of a value, the same text as `value.dump()` gives, but several times faster
// on long strings (a whole document travels as one string in a reply). Ill-formed UTF-8 in a
// string is replaced by U+FFFD instead of failing.
std::string to_json_text(const nlohmann::ordered_json& value);

} // namespace lumadoc::host
