#include "host/commands/command_handler.hpp"

#include <string>

namespace lumadoc::host {

std::string unknown_command_message(std::string_view name) {
    return "command " + std::string(name) + " not found";
}

void CommandHandler::handle(std::string_view name, const Json&, CommandContext&,
                            CommandReply reply) {
    reply(make_error(unknown_command_message(name)));
}

} // namespace lumadoc::host
