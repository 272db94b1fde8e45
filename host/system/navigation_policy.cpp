/*
 * Decides where a URL met by the web view goes: it stays in the view, is refused, or is handed to
 * the browser or the system. parse_navigation_url cuts the text into scheme, host, path and a
 * query flag, and decide_navigation takes the first rule that matches, so the order of its tests
 * matters. apply_navigation_policy carries the decision out, while the page predicates answer
 * narrower questions starting from the same parse. No state is kept; the page's origin comes in
 * with each call.
 */
#include "host/system/navigation_policy.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace lumadoc::host {
namespace {

// For these schemes a backslash counts as a slash and the host is lower-cased; the host of any
// other scheme keeps its letter case.
constexpr std::array<std::string_view, 6> STANDARD_SCHEMES = {"http", "https", "ws",
                                                              "wss",  "ftp",   "file"};

bool is_ascii_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_scheme_char(char c) {
    return is_ascii_alpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

char to_ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string to_ascii_lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](char c) { return to_ascii_lower(c); });
    return out;
}

// "http:\\host\x" must yield the host "host", as a browser reads it; in other schemes a backslash
// is ordinary text.
bool is_slash(char c, bool standard) {
    return c == '/' || (standard && c == '\\');
}

// A URL parser drops leading and trailing controls and spaces, and tabs and line breaks
// anywhere, before it reads the URL.
std::string strip_ignored(std::string_view url) {
    // The cast matters where char is signed: bytes of non-ASCII UTF-8 text would be negative there
    // and be stripped as if they were controls.
    const auto ignored_at_edge = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    while (!url.empty() && ignored_at_edge(url.front())) {
        url.remove_prefix(1);
    }
    while (!url.empty() && ignored_at_edge(url.back())) {
        url.remove_suffix(1);
    }
    std::string out;
    out.reserve(url.size());
    for (char c : url) {
        if (c != '\t' && c != '\n' && c != '\r') {
            out.push_back(c);
        }
    }
    return out;
}

// The host within an authority "user:pass@host:port".
std::string_view host_of_authority(std::string_view authority) {
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
        authority.remove_prefix(at + 1);
    }
    // An IPv6 address has colons of its own, so it is cut at its bracket: "[::1]:80" gives
    // "[::1]", brackets kept.
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        return close == std::string_view::npos ? authority : authority.substr(0, close + 1);
    }
    return authority.substr(0, authority.find(':'));
}

bool is_windows_drive(std::string_view text) {
    return text.size() == 2 && is_ascii_alpha(text[0]) && (text[1] == ':' || text[1] == '|');
}

// The path up to the query or fragment, and whether a query follows.
void read_path(std::string_view rest, bool standard, NavigationUrl& parsed) {
    // Whichever mark comes first decides: "a?b#c" has a query, but in "a#b?c" the question mark
    // belongs to the fragment.
    const auto end = rest.find_first_of("?#");
    std::string path(rest.substr(0, end));
    if (standard)
        std::replace(path.begin(), path.end(), '\\', '/');
    parsed.path = std::move(path);
    parsed.has_query = end != std::string_view::npos && rest[end] == '?';
}

// The port is not looked at, so every port of these hosts counts as local. The empty-host test
// keeps a URL without a host from matching an empty page.host.
bool is_local_web_host(const NavigationUrl& url, const PageOrigin& page) {
    return (url.scheme == "http" || url.scheme == "https") && !url.host.empty() &&
           (url.host == page.host || url.host == "localhost" || url.host == "127.0.0.1");
}

// Schemes the web view handles itself, or that must never leave it: handing "file:" or "data:"
// to the system would let a document run whatever the desktop opens such targets with.
bool is_web_view_own(const NavigationUrl& url, const PageOrigin& page) {
    constexpr std::array<std::string_view, 7> OWN = {"file",  "javascript", "data", "blob",
                                                     "about", "ws",         "wss"};
    // An empty scheme means a relative reference or text that did not parse; it is left to the web
    // view and never reaches the system.
    return url.scheme.empty() || url.scheme == page.file_scheme ||
           std::find(OWN.begin(), OWN.end(), url.scheme) != OWN.end();
}

} // namespace

NavigationUrl parse_navigation_url(std::string_view url) {
    const std::string text = strip_ignored(url);
    const std::string_view view(text);

    if (view.empty() || !is_ascii_alpha(view.front())) {
        return {};
    }
    std::size_t colon = 1;
    while (colon < view.size() && is_scheme_char(view[colon])) {
        ++colon;
    }
    if (colon == view.size() || view[colon] != ':') {
        return {}; // a relative reference: no scheme, no host
    }

    NavigationUrl parsed;
    parsed.scheme = to_ascii_lower(view.substr(0, colon));
    std::string_view rest = view.substr(colon + 1);

    const bool standard = std::find(STANDARD_SCHEMES.begin(), STANDARD_SCHEMES.end(),
                                    parsed.scheme) != STANDARD_SCHEMES.end();
    const bool file = parsed.scheme == "file";

    if (standard && !file) {
        // Web schemes always have an authority; any run of slashes leads to it.
        while (!rest.empty() && is_slash(rest.front(), true)) {
            rest.remove_prefix(1);
        }
    } else if (rest.size() >= 2 && is_slash(rest[0], standard) && is_slash(rest[1], standard)) {
        rest.remove_prefix(2);
    } else {
        read_path(rest, standard, parsed);
        return parsed; // "mailto:x", "data:x", "file:/x": no host
    }

    const auto end = rest.find_first_of(standard ? "/\\?#" : "/?#");
    const std::string_view authority = rest.substr(0, end);
    read_path(end == std::string_view::npos ? std::string_view() : rest.substr(end), standard,
              parsed);

    if (file) {
        // A file URL's authority holds only a host; "localhost" and a drive letter mean none.
        std::string host = to_ascii_lower(authority);
        if (host == "localhost" || is_windows_drive(host)) {
            host.clear();
        }
        parsed.host = std::move(host);
        return parsed;
    }

    const std::string_view host = host_of_authority(authority);
    parsed.host = standard ? to_ascii_lower(host) : std::string(host);
    return parsed;
}

NavigationDecision decide_navigation(const NavigationUrl& url, const PageOrigin& page) {
    if (!url.scheme.empty() && url.scheme == page.scheme) {
        // "//elsewhere/x" in a document resolves to the page's scheme on another host.
        return url.host == page.host ? NavigationDecision::StayInView : NavigationDecision::Refuse;
    }
    // Must come before the general http and https rule, which would send local pages to the
    // browser.
    if (is_local_web_host(url, page)) {
        return NavigationDecision::StayInView;
    }
    if (url.scheme == "http" || url.scheme == "https") {
        return NavigationDecision::OpenInBrowser;
    }
    if (is_web_view_own(url, page)) {
        return NavigationDecision::WebViewOwn;
    }
    // Reached only by schemes no rule above claims, such as "mailto:x".
    return NavigationDecision::OpenWithSystem;
}

NavigationDecision decide_navigation(std::string_view url, const PageOrigin& page) {
    return decide_navigation(parse_navigation_url(url), page);
}

// The scheme test stops an unparsed URL, whose fields are all empty, from matching an origin that
// is empty too.
bool is_viewer_page(std::string_view url, const PageOrigin& page) {
    const NavigationUrl parsed = parse_navigation_url(url);
    return !parsed.scheme.empty() && parsed.scheme == page.scheme && parsed.host == page.host;
}

bool may_show_in_top_frame(std::string_view url, const PageOrigin& page) {
    const NavigationUrl parsed = parse_navigation_url(url);
    if (is_viewer_page(url, page)) {
        // The path must match exactly and even a bare "?" rules the URL out; a fragment is
        // allowed, since the parse leaves it out of both.
        return parsed.path == page.page_path && !parsed.has_query;
    }
    return is_local_web_host(parsed, page);
}

bool reloads_the_viewer(std::string_view url, std::string_view current_url,
                        const PageOrigin& page) {
    if (!is_viewer_page(url, page)) {
        return false;
    }
    const auto without_fragment = [](std::string_view text) {
        return text.substr(0, text.find('#'));
    };
    // Going from "page#a" to "page#b" is a jump, but "page" opened from "page" is a reload because
    // the new URL has no '#'. The texts are compared as given, not in parsed form.
    const bool jumps_within_page = url.find('#') != std::string_view::npos &&
                                   without_fragment(url) == without_fragment(current_url);
    return !jumps_within_page;
}

bool apply_navigation_policy(std::string_view url, const PageOrigin& page,
                             const std::function<void(std::string_view)>& open_with_system) {
    const NavigationDecision decision = decide_navigation(url, page);
    // The opener receives the URL as it came, not the stripped text the decision was based on.
    // Without an opener nothing is launched, yet the returned answer is the same.
    if (hands_to_system(decision) && open_with_system) {
        open_with_system(url);
    }
    return web_view_may_continue(decision);
}

} // namespace lumadoc::host
