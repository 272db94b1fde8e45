/*
 * Lets a WebDriver session drive the viewer's existing web view. enable_automation allows
 * automation on the context and connects the handlers; when a session starts, it is told the
 * application's name and version, and its later request for a view is answered with the window's
 * own.
 */
#include "host/platform/gtk/main_window.hpp"

namespace lumadoc::host::gtk {

namespace {

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
    return static_cast<MainWindow*>(data)->web_view();
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto& window = *static_cast<MainWindow*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    const auto& identity = window.services().config.identity;
    webkit_application_info_set_name(info, identity.product_name.c_str());
    webkit_application_info_set_version(info, static_cast<guint64>(identity.version.major),
                                        static_cast<guint64>(identity.version.minor),
                                        static_cast<guint64>(identity.version.patch));
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    // The session asks for its view through this signal, so it must be connected before this
    // handler returns.
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), &window);
}

void on_web_view_close(WebKitWebView*, gpointer data) {
    // Uses the deferred close, so the view is not destroyed inside its own signal.
    static_cast<MainWindow*>(data)->request_close();
}

} // namespace

// Only called when the environment asks for automation; the tests drive the real page this way.
void enable_automation(WebKitWebContext* context, MainWindow& window) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), &window);
    g_signal_connect(window.web_view(), "close", G_CALLBACK(on_web_view_close), &window);
}

} // namespace lumadoc::host::gtk
