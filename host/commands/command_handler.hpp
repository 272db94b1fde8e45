#pragma once

#include "host/common/result.hpp"
#include "host/platform/platform.hpp"

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace lumadoc::host {

class AssetScope;
class ScrollState;
class StartupFile;

using Json = nlohmann::ordered_json;

// A whole answer as the bridge hands it to the page, `{"ok":value}` or `{"err":message}`, written
// by the command itself: a large answer is written off the UI thread instead of on it.
struct ReplyText {
    std::string envelope;
    // A long document's text, left out of the envelope: the page puts it into the answer as
    // `ok.content`. Handed over as it is, it needs no JSON escaping here and no parsing there.
    std::optional<std::string> content = std::nullopt;
};

// An answer's text read back into a value (`ok`, with a text sent apart put back as `content`)
// or its error, for a receiver that takes values or has to send the answer whole after all.
Result<Json> reply_value(ReplyText text);

// Called exactly once per request: at once for commands that run on the UI thread, later for
// commands that wait on a dialog or on a worker. A command answers with a value or, through
// send_text, with the answer's text; a receiver that takes values only gets the text read back.
class CommandReply {
public:
    using ValueSink = std::function<void(Result<Json>)>;
    using TextSink = std::function<void(ReplyText)>;

    CommandReply() = default;
    template <class Sink>
    requires(!std::is_same_v<std::remove_cvref_t<Sink>, CommandReply> &&
             std::is_invocable_v<Sink&, Result<Json>>) CommandReply(Sink sink)
        : m_value(std::move(sink)) {}
    CommandReply(ValueSink value, TextSink text)
        : m_value(std::move(value)), m_text(std::move(text)) {}

    void operator()(Result<Json> result) const;
    void send_text(ReplyText text) const;
    explicit operator bool() const { return static_cast<bool>(m_value); }

private:
    ValueSink m_value;
    TextSink m_text;
};

// What the bridge hands over with each request besides the name and arguments.
struct CommandContext {
    platform::WindowOps* window = nullptr; // the window whose page sent the request
};

// Host state the commands work on; registered before the window exists and outliving it.
struct CommandState {
    ScrollState* scroll = nullptr;
    StartupFile* startup = nullptr;
    AssetScope* assets = nullptr;
};

// System services behind the commands that hand work to the desktop. A command whose service is
// missing replies that it is not available.
struct CommandServices {
    platform::SystemOpener* opener = nullptr;
    platform::DocumentPicker* picker = nullptr;
    platform::AssocChooser* assoc_chooser = nullptr;
    platform::AssocStatusSource* assoc_status = nullptr;
    // Slow reads run here; without it they run on the calling thread.
    platform::BackgroundWork* background = nullptr;
};

// The closed command table. Names match byte for byte; anything else is refused by the bridge.
// Arguments are decoded before a body runs, so a refused call changes nothing.
class CommandHandler {
public:
    CommandHandler() = default;
    explicit CommandHandler(CommandState state, CommandServices services = {})
        : m_state(state), m_services(services) {}
    virtual ~CommandHandler() = default;

    virtual void handle(std::string_view name, const Json& args, CommandContext& context,
                        CommandReply reply);

private:
    CommandState m_state;
    CommandServices m_services;
};

// The bridge's own refusal of a name outside the table.
std::string unknown_command_message(std::string_view name);

// "invalid args `{key}` for command `{command}`: {description}".
std::string invalid_args_message(std::string_view key, std::string_view command,
                                 std::string_view description);

// Decodes a string argument; the error is the whole invalid-args message.
Result<std::string> string_argument(const Json& args, std::string_view command,
                                    std::string_view key);

// Decodes an offset: a JSON whole number from 0 to 4294967295 and nothing else.
Result<std::uint32_t> offset_argument(const Json& args, std::string_view command,
                                      std::string_view key);

} // namespace lumadoc::host
