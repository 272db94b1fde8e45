#include "host/platform/gtk/main_window.hpp"
#include "host/system/navigation_policy.hpp"

#include <spdlog/spdlog.h>

namespace lumadoc::host::gtk {

namespace {

// Top-level navigations and new-window requests: the page's origin and the local machine stay,
// other web addresses go to the system browser, other schemes go ahead.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    auto& window = *static_cast<MainWindow*>(data);
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(request);
    if (!uri)
        return FALSE;
    bool go_on = apply_navigation_policy(uri, PageOrigin{PAGE_SCHEME, PAGE_HOST},
                                         [&](std::string_view url) {
                                             std::string text(url);
                                             spdlog::info("opening {} in the system browser", text);
                                             if (auto opened = window.services().opener.open(text);
                                                 !opened)
                                                 spdlog::warn("cannot open {}: {}", text,
                                                              opened.error());
                                         });
    if (!go_on) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    return FALSE; // the web view's own handling
}

} // namespace

void install_navigation_policy(MainWindow& window) {
    g_signal_connect(window.web_view(), "decide-policy", G_CALLBACK(on_decide_policy), &window);
}

} // namespace lumadoc::host::gtk
