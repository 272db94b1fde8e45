#include "host/commands/command_request.hpp"
#include "host/commands/reply_store.hpp"
#include "host/common/json_text.hpp"
#include "host/platform/gtk/main_window.hpp"

#include <jsc/jsc.h>
#include <spdlog/spdlog.h>

namespace lumadoc::host::gtk {

namespace {

std::string page_text(JSCValue* value) {
    if (!jsc_value_is_string(value))
        return {};
    gchar* text = jsc_value_to_string(value);
    std::string out = text ? text : "";
    g_free(text);
    return out;
}

// Asked by the page for each piece of a long answer; served here, not by the command table.
constexpr std::string_view REPLY_PIECE_COMMAND = "reply_piece";

// Holds the reply channel of one request until the command answers, now or later.
class PendingReply {
public:
    PendingReply(WebKitScriptMessageReply* reply, JSCContext* context, ReplyStore& store)
        : reply(webkit_script_message_reply_ref(reply)),
          context(JSC_CONTEXT(g_object_ref(context))), store(store) {}
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;

    void send(const Result<Json>& result) { send_text(ReplyText{reply_envelope_text(result)}); }

    void send_text(ReplyText text) {
        // WebKit takes one answer per message; a second one would be a fault of ours.
        if (answered) {
            spdlog::warn("a command answered twice; the second answer is dropped");
            return;
        }
        answered = true;
        std::string& envelope = text.envelope;
        if (text.content) {
            // The page asks for the text's pieces and puts the whole into the answer it is given.
            if (auto stored = store.put(std::move(*text.content))) {
                return_string(R"({"pieces":)" + std::to_string(stored->pieces) + R"(,"name":")" +
                              stored->name + R"(","answer":)" + envelope + "}");
                return;
            }
            spdlog::warn("no name for a long answer; it is sent whole");
            envelope = reply_envelope_text(reply_value(std::move(text)));
        }
        if (reply_form(envelope) == ReplyForm::Pieces) {
            if (auto stored = store.put(std::move(envelope))) {
                return_string(R"({"pieces":)" + std::to_string(stored->pieces) + R"(,"name":")" +
                              stored->name + R"("})");
                return;
            }
            spdlog::warn("no name for a long answer; it is sent whole");
        }
        return_string(envelope);
    }

    // One piece of a long answer, as it is: the page joins the pieces and reads the whole.
    void send_piece(std::string_view name, std::uint32_t index) {
        if (answered)
            return;
        answered = true;
        bool found = store.with_piece(name, index, [this](std::string_view piece) {
            g_autoptr(GBytes) bytes = g_bytes_new_static(piece.data(), piece.size());
            g_autoptr(JSCValue) value = jsc_value_new_string_from_bytes(context, bytes);
            webkit_script_message_reply_return_value(reply, value);
        });
        if (!found)
            webkit_script_message_reply_return_error_message(reply,
                                                             "the answer is no longer available");
    }

    ~PendingReply() {
        webkit_script_message_reply_unref(reply);
        g_object_unref(context);
    }

    bool has_answered() const { return answered; }

private:
    void return_string(const std::string& text) {
        g_autoptr(JSCValue) value = jsc_value_new_string(context, text.c_str());
        webkit_script_message_reply_return_value(reply, value);
    }

    WebKitScriptMessageReply* reply;
    JSCContext* context;
    ReplyStore& store;
    bool answered = false;
};

// Answers a request whose handling threw, unless it was answered already. Nothing may unwind
// into the signal emission's C frames, so a failure here is only logged.
void answer_failure(PendingReply* pending, const char* what) noexcept {
    spdlog::error("command request failed: {}", what);
    if (!pending || pending->has_answered())
        return;
    try {
        pending->send(make_error(std::string("internal error: ") + what));
    } catch (...) {
        spdlog::error("command request failed: the failure could not be answered");
    }
}

// `pending` is set as soon as the reply channel is held, so a failure can still be answered.
void handle_command(MainWindow& window, JSCValue* value, WebKitScriptMessageReply* reply,
                    std::shared_ptr<PendingReply>& pending) {
    pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value),
                                             window.services().replies);

    if (window.page_origin() != std::string(PAGE_SCHEME) + "://" + std::string(PAGE_HOST)) {
        pending->send(make_error("commands are only available to the viewer page"));
        return;
    }
    Result<CommandRequest> request = parse_command_request(page_text(value));
    if (!request) {
        pending->send(make_error(request.error()));
        return;
    }
    if (request.value().name == REPLY_PIECE_COMMAND) {
        const Json& args = request.value().args;
        auto name = string_argument(args, REPLY_PIECE_COMMAND, "name");
        auto index = offset_argument(args, REPLY_PIECE_COMMAND, "index");
        if (!name || !index) {
            pending->send(make_error(!name ? name.error() : index.error()));
            return;
        }
        pending->send_piece(name.value(), index.value());
        return;
    }
    CommandContext context;
    context.window = &window;
    // The reply may be called later (a dialog's answer, a read on the worker); the shared holder
    // keeps the channel.
    CommandReply answer([pending](Result<Json> result) { pending->send(result); },
                        [pending](ReplyText text) { pending->send_text(std::move(text)); });
    window.services().commands.handle(request.value().name, request.value().args, context,
                                      std::move(answer));
}

gboolean on_command(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer data) {
    std::shared_ptr<PendingReply> pending;
    try {
        handle_command(*static_cast<MainWindow*>(data), value, reply, pending);
    } catch (const std::exception& error) {
        answer_failure(pending.get(), error.what());
    } catch (...) {
        answer_failure(pending.get(), "unknown exception");
    }
    return TRUE;
}

void handle_shell_message(MainWindow& window, WebKitJavascriptResult* result) {
    std::string text = page_text(webkit_javascript_result_get_js_value(result));
    // The same bound as for commands: a deeply nested value overflows the stack when freed.
    if (json_nesting_depth(text) > MAX_MESSAGE_DEPTH)
        return;
    Json message = Json::parse(text, nullptr, false);
    if (message.is_discarded() || !message.is_object() || !message.contains("cmd") ||
        !message["cmd"].is_string())
        return;
    const std::string cmd = message["cmd"].get<std::string>();
    spdlog::debug("shell request {}", cmd);
    ShellCall call;
    call.origin = window.page_origin();
    call.window_label = std::string(MAIN_WINDOW_LABEL);
    if (cmd == "start_drag") {
        call.service = ShellService::StartDrag;
    } else if (cmd == "toggle_maximize") {
        call.service = ShellService::ToggleMaximize;
    } else if (cmd == "open_url" && message.contains("url") && message["url"].is_string()) {
        call.service = ShellService::OpenUrl;
        call.url = message["url"].get<std::string>();
    } else {
        spdlog::warn("unknown shell request {}", cmd);
        return;
    }
    auto allowed = window.services().config.permissions.check(call);
    if (!allowed) {
        spdlog::warn("shell request {} refused: {}", cmd, allowed.error());
        return;
    }
    switch (call.service) {
    case ShellService::StartDrag:
        window.start_move_drag();
        break;
    case ShellService::ToggleMaximize:
        window.toggle_maximize();
        break;
    case ShellService::OpenUrl:
        if (auto opened = window.services().opener.open(call.url); !opened)
            spdlog::warn("cannot open {}: {}", call.url, opened.error());
        break;
    default:
        break;
    }
}

void on_shell_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    // Nothing may unwind into the signal emission's C frames.
    try {
        handle_shell_message(*static_cast<MainWindow*>(data), result);
    } catch (const std::exception& error) {
        spdlog::error("shell request failed: {}", error.what());
    } catch (...) {
        spdlog::error("shell request failed: unknown exception");
    }
}

} // namespace

void install_command_bridge(WebKitUserContentManager* manager, MainWindow& window) {
    // Connected before registering, so no early message is missed.
    g_signal_connect(manager, "script-message-with-reply-received::ipc", G_CALLBACK(on_command),
                     &window);
    g_signal_connect(manager, "script-message-received::shell", G_CALLBACK(on_shell_message),
                     &window);
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, "ipc", nullptr);
    webkit_user_content_manager_register_script_message_handler(manager, "shell");
}

} // namespace lumadoc::host::gtk
