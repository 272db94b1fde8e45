#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace lumadoc::host {

// What happens to a navigation of the main web view.
enum class NavigationDecision {
    StayInView,     // the page's own origin, or a web page on the local machine
    OpenInBrowser,  // a web address elsewhere: cancel, and hand the whole URL to the system
    OpenWithSystem, // a scheme the web view cannot show (mailto:, tel:, ftp: ...): cancel, hand
                    // over
    WebViewOwn,     // file:, data:, blob:, about:, javascript:, local files: never handed to the
                    // system; what may reach the top frame is settled by `may_show_in_top_frame`
    Refuse,         // the page's scheme on another host: nothing there is ours; cancel
};

constexpr bool web_view_may_continue(NavigationDecision decision) {
    return decision == NavigationDecision::StayInView || decision == NavigationDecision::WebViewOwn;
}

constexpr bool hands_to_system(NavigationDecision decision) {
    return decision == NavigationDecision::OpenInBrowser ||
           decision == NavigationDecision::OpenWithSystem;
}

// The scheme and host under which the web view reaches the viewer page, the path of the page
// itself, and the scheme of the local-file URLs.
struct PageOrigin {
    std::string_view scheme;
    std::string_view host;
    std::string_view page_path = "/index.html";
    std::string_view file_scheme = "asset";
};

// What the top frame shows now.
enum class TopFrame {
    Nothing, // nothing committed yet
    Ours,    // the viewer page
    Foreign, // a local web page that the rules keep in the view
};

// The parts of a URL that the policy looks at.
struct NavigationUrl {
    std::string scheme; // lower case; empty when the text has no scheme
    std::string host;   // no user info or port; lower case for web schemes; IPv6 keeps its brackets
    std::string path;   // up to the query or fragment; empty when the URL has no hierarchical path
    bool has_query = false;
};

// Reads scheme and host the way a browser does for the canonical URLs the web view hands over.
// Unusual spellings of a host (percent escapes, short IPv4 forms) are not normalised: they can
// only fail to match the local names, which sends them to the browser, never into the view.
NavigationUrl parse_navigation_url(std::string_view url);

NavigationDecision decide_navigation(const NavigationUrl& url, const PageOrigin& page);
NavigationDecision decide_navigation(std::string_view url, const PageOrigin& page);

// Whether the top frame may show the main resource at `url`: the viewer page itself (loaded at
// start, again when the reader comes back from a local web page, or reloaded) or a local web
// page. Any other resource of ours or any other scheme would replace the viewer and its title bar,
// the only controls of a frameless window.
bool may_show_in_top_frame(std::string_view url, const PageOrigin& page);

// Whether a link or form in the viewer page at `current_url` would load the page's origin anew
// (anything but a jump to a fragment of the same page): that restarts the viewer and drops the
// document on screen.
bool reloads_the_viewer(std::string_view url, std::string_view current_url, const PageOrigin& page);

// Whether a committed top-frame URL is the viewer page.
bool is_viewer_page(std::string_view url, const PageOrigin& page);

// Decides, and on OpenInBrowser or OpenWithSystem passes the URL exactly as given (fragment
// included) to `open_with_system`. The navigation is cancelled whether or not that opening
// succeeds, so the callback reports nothing back. Returns whether the web view may go on.
bool apply_navigation_policy(std::string_view url, const PageOrigin& page,
                             const std::function<void(std::string_view)>& open_with_system);

} // namespace lumadoc::host
