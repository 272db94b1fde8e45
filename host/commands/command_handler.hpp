#pragma once

#include "host/common/result.hpp"
#include "host/platform/platform.hpp"

#include <nlohmann/json.hpp>

#include <functional>
#include <string_view>

namespace lumadoc::host {

using Json = nlohmann::ordered_json;

// Called exactly once per request: at once for commands that run on the UI thread, later for
// commands that wait on a dialog.
using CommandReply = std::function<void(Result<Json>)>;

// What the bridge hands over with each request besides the name and arguments.
struct CommandContext {
    platform::WindowOps* window = nullptr; // the window whose page sent the request
};

// The closed command table. Names match byte for byte; anything else is refused by the bridge.
class CommandHandler {
public:
    virtual ~CommandHandler() = default;
    virtual void handle(std::string_view name, const Json& args, CommandContext& context,
                        CommandReply reply);
};

// The bridge's own refusal of a name outside the table.
std::string unknown_command_message(std::string_view name);

} // namespace lumadoc::host
