/*
 * Turns the text of one page message into a command name and its arguments. A linear scan measures
 * the nesting first, so the recursive work on a parsed tree only starts on text of bounded depth.
 * The JSON is then parsed without exceptions, and the name and arguments are moved out of the
 * tree. Each refusal gives the same error text.
 */
#include "host/commands/command_request.hpp"

#include <algorithm>
#include <utility>

namespace lumadoc::host {

std::size_t json_nesting_depth(std::string_view text) {
    std::size_t depth = 0;
    std::size_t deepest = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (in_string) {
            if (c == '\\')
                ++i; // the escaped character cannot end the string
            else if (c == '"')
                in_string = false;
            continue;
        }
        switch (c) {
        case '"':
            in_string = true;
            break;
        case '[':
        case '{':
            deepest = std::max(deepest, ++depth);
            break;
        case ']':
        case '}':
            // Without this guard a leading `]` would wrap the unsigned depth, and the `[` after it
            // would bring it back to 0 uncounted.
            if (depth > 0)
                --depth;
            break;
        default:
            break;
        }
    }
    return deepest;
}

Result<CommandRequest> parse_command_request(std::string_view text) {
    if (json_nesting_depth(text) > MAX_MESSAGE_DEPTH)
        return make_error(std::string(MALFORMED_REQUEST_MESSAGE));
    Json message = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (message.is_discarded() || !message.is_object())
        return make_error(std::string(MALFORMED_REQUEST_MESSAGE));
    auto name = message.find("cmd");
    if (name == message.end() || !name->is_string())
        return make_error(std::string(MALFORMED_REQUEST_MESSAGE));
    CommandRequest request;
    request.name = std::move(name->get_ref<std::string&>());
    auto args = message.find("args");
    request.args = args != message.end() ? std::move(*args) : Json::object();
    return request;
}

} // namespace lumadoc::host
