#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace lumadoc::host {

// What happens to a top-level navigation of the main web view.
enum class NavigationDecision {
    StayInView,    // the page's own scheme or host, or the local machine: navigate in the view
    OpenInBrowser, // a web address elsewhere: cancel, and hand the whole URL to the system
    GoAhead,       // any other scheme: the web view deals with it in its own way
};

// Only a hand-over to the browser stops the web view.
constexpr bool web_view_may_continue(NavigationDecision decision) {
    return decision != NavigationDecision::OpenInBrowser;
}

// The scheme and host under which the web view reaches the viewer page.
struct PageOrigin {
    std::string_view scheme;
    std::string_view host;
};

// The parts of a URL that the policy looks at.
struct NavigationUrl {
    std::string scheme; // lower case; empty when the text has no scheme
    std::string host;   // no user info or port; lower case for web schemes; IPv6 keeps its brackets
};

// Reads scheme and host the way a browser does for the canonical URLs the web view hands over.
// Unusual spellings of a host (percent escapes, short IPv4 forms) are not normalised: they can
// only fail to match the local names, which sends them to the browser, never into the view.
NavigationUrl parse_navigation_url(std::string_view url);

NavigationDecision decide_navigation(const NavigationUrl& url, const PageOrigin& page);
NavigationDecision decide_navigation(std::string_view url, const PageOrigin& page);

// Decides, and on OpenInBrowser passes the URL exactly as given (fragment included) to
// `open_in_browser`. The navigation is cancelled whether or not that opening succeeds, so the
// callback reports nothing back. Returns whether the web view may go on.
bool apply_navigation_policy(std::string_view url, const PageOrigin& page,
                             const std::function<void(std::string_view)>& open_in_browser);

} // namespace lumadoc::host
