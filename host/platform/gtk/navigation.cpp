#include "host/platform/gtk/main_window.hpp"
#include "host/system/navigation_policy.hpp"

#include <spdlog/spdlog.h>

namespace lumadoc::host::gtk {

namespace {

void hand_to_system(MainWindow& window, std::string_view url) {
    std::string text(url);
    spdlog::info("opening {} with the system", text);
    if (auto opened = window.services().opener.open(text); !opened)
        spdlog::warn("cannot open {}: {}", text, opened.error());
}

// Links and forms, as opposed to reloads and history moves that the reader asked for.
bool started_by_document(WebKitNavigationAction* action) {
    switch (webkit_navigation_action_get_navigation_type(action)) {
    case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED:
    case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED:
    case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED:
        return true;
    default:
        return false;
    }
}

// Navigations (of any frame) and new-window requests: the page's origin and the local web pages
// stay, other web addresses go to the browser, schemes the view cannot show go to the system.
// The main frame's resources are checked once more when they answer, since only then is it known
// that the top frame is about to change.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
    auto& window = *static_cast<MainWindow*>(data);
    try {
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
            auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
            if (!webkit_response_policy_decision_is_main_frame_main_resource(response))
                return FALSE;
            const char* uri =
                webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
            if (uri && may_show_in_top_frame(uri, VIEWER_ORIGIN))
                return FALSE;
            spdlog::warn("kept {} out of the window", uri ? uri : "(no address)");
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
            type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
            return FALSE;
        auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(navigation);
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (!uri)
            return FALSE;
        if (window.top_frame() == TopFrame::Ours && started_by_document(action)) {
            const char* current = webkit_web_view_get_uri(window.web_view());
            if (reloads_the_viewer(uri, current ? current : "", VIEWER_ORIGIN)) {
                spdlog::warn("kept a link or form from reloading the viewer: {}", uri);
                webkit_policy_decision_ignore(decision);
                return TRUE;
            }
        }
        if (!apply_navigation_policy(uri, VIEWER_ORIGIN,
                                     [&](std::string_view url) { hand_to_system(window, url); })) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        return FALSE; // the web view's own handling
    } catch (const std::exception& error) {
        spdlog::error("navigation policy failed: {}", error.what());
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
}

// A failed load would put the web view's error page in place of the viewer; the page on screen
// stays instead.
gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer) {
    spdlog::warn("load of {} failed: {}", uri ? uri : "(no address)",
                 error ? error->message : "unknown error");
    return TRUE;
}

} // namespace

void install_navigation_policy(MainWindow& window) {
    g_signal_connect(window.web_view(), "decide-policy", G_CALLBACK(on_decide_policy), &window);
    g_signal_connect(window.web_view(), "load-failed", G_CALLBACK(on_load_failed), nullptr);
}

} // namespace lumadoc::host::gtk
