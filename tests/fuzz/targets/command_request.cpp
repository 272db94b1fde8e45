// The bridge's side of a command: the page's message text parsed into a name and arguments, the
// nesting bound checked before any value is built, the arguments decoded the way the commands
// decode them, the command table run (with no host state and no system services, so nothing
// reads or opens files), and the answer written as the envelope the page receives.

#include <spdlog/spdlog.h>

#include <cstdint>
#include <string>

#include "fuzz_support.hpp"
#include "host/app/asset_scope.hpp"
#include "host/commands/command_handler.hpp"
#include "host/commands/command_request.hpp"
#include "host/common/json_text.hpp"
#include "host/common/text.hpp"

using namespace lumadoc;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        spdlog::set_level(spdlog::level::off);
        return true;
    }();
    (void)quiet;
    std::string_view text = fuzz::as_text({data, size});
    size_t depth = host::json_nesting_depth(text);
    auto request = host::parse_command_request(text);
    if (!request) {
        fuzz::check(request.error() == host::MALFORMED_REQUEST_MESSAGE,
                    "a malformed request refused with another message");
        return 0;
    }
    fuzz::check(depth <= host::MAX_MESSAGE_DEPTH, "a request nested past the bound is accepted");
    const std::string& name = request.value().name;
    const host::Json& args = request.value().args;
    for (const char* key : {"path", "ext", "y", "paths"}) {
        auto string = host::string_argument(args, name, key);
        if (string) {
            fuzz::check(host::is_valid_utf8(string.value()), "a string argument is not UTF-8");
        }
        (void)host::offset_argument(args, name, key);
    }

    // A fresh scope each time: the admitting commands only ever add to it.
    host::AssetScope assets;
    host::CommandState state;
    state.assets = &assets;
    host::CommandHandler handler(state);
    host::CommandContext context;
    int answers = 0;
    std::string envelope;
    handler.handle(name, args, context,
                   host::CommandReply(
                       [&](host::Result<host::Json> result) {
                           ++answers;
                           envelope = host::reply_envelope_text(result);
                       },
                       [&](host::ReplyText reply) {
                           ++answers;
                           envelope = std::move(reply.envelope);
                       }));
    fuzz::check(answers == 1, "a command answered other than once");
    fuzz::check(host::is_valid_utf8(envelope), "an answer is not UTF-8");
    auto reread = host::Json::parse(envelope, nullptr, false);
    fuzz::check(!reread.is_discarded() && reread.is_object() &&
                    (reread.contains("ok") || reread.contains("err")),
                "an answer is not a JSON envelope");
    return 0;
}
