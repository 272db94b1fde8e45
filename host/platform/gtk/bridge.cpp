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

// Holds the reply channel of one request until the command answers, now or later.
class PendingReply {
public:
    PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
        : reply(webkit_script_message_reply_ref(reply)),
          context(JSC_CONTEXT(g_object_ref(context))) {}
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;

    void send(const Result<Json>& result) {
        Json envelope = Json::object();
        if (result)
            envelope["ok"] = result.value();
        else
            envelope["err"] = result.error();
        std::string text = to_json_text(envelope);
        JSCValue* value = jsc_value_new_string(context, text.c_str());
        webkit_script_message_reply_return_value(reply, value);
        g_object_unref(value);
    }

    ~PendingReply() {
        webkit_script_message_reply_unref(reply);
        g_object_unref(context);
    }

private:
    WebKitScriptMessageReply* reply;
    JSCContext* context;
};

gboolean on_command(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer data) {
    auto& window = *static_cast<MainWindow*>(data);
    auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));

    if (window.page_origin() != std::string(PAGE_SCHEME) + "://" + std::string(PAGE_HOST)) {
        pending->send(make_error("commands are only available to the viewer page"));
        return TRUE;
    }
    Json request = Json::parse(page_text(value), nullptr, false);
    if (request.is_discarded() || !request.is_object() || !request.contains("cmd") ||
        !request["cmd"].is_string()) {
        pending->send(make_error("malformed command request"));
        return TRUE;
    }
    std::string name = request["cmd"].get<std::string>();
    Json args = request.contains("args") ? request["args"] : Json::object();
    CommandContext context;
    context.window = &window;
    // The reply may be called later (a dialog's answer); the shared holder keeps the channel.
    window.services().commands.handle(name, args, context, [pending](Result<Json> result) {
        pending->send(result);
    });
    return TRUE;
}

void on_shell_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto& window = *static_cast<MainWindow*>(data);
    Json message =
        Json::parse(page_text(webkit_javascript_result_get_js_value(result)), nullptr, false);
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

} // namespace

void install_command_bridge(WebKitUserContentManager* manager, MainWindow& window) {
    // Connected before registering, so no early message is missed.
    g_signal_connect(manager, "script-message-with-reply-received::ipc", G_CALLBACK(on_command),
                     &window);
    g_signal_connect(manager, "script-message-received::shell", G_CALLBACK(on_shell_message),
                     &window);
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, "ipc",
                                                                           nullptr);
    webkit_user_content_manager_register_script_message_handler(manager, "shell");
}

} // namespace lumadoc::host::gtk
