#pragma once

#include "host/commands/command_handler.hpp"
#include "host/common/result.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace lumadoc::host {

// No command takes more than a few levels; the bound only has to keep the parser, and the
// recursive copy and destruction of a parsed value, far from the end of the stack.
inline constexpr std::size_t MAX_MESSAGE_DEPTH = 64;

// The bridge's answer to a message it cannot read.
inline constexpr std::string_view MALFORMED_REQUEST_MESSAGE = "malformed command request";

struct CommandRequest {
    std::string name;
    Json args; // an empty object when the message has none
};

// How deeply arrays and objects nest in JSON text; brackets inside strings do not count. The
// text need not be well-formed: the scan only counts, so it is safe on any input.
std::size_t json_nesting_depth(std::string_view text);

// Reads the page's message `{"cmd": name, "args": value}`. Text nesting deeper than
// MAX_MESSAGE_DEPTH is refused before any value is built.
Result<CommandRequest> parse_command_request(std::string_view text);

} // namespace lumadoc::host
