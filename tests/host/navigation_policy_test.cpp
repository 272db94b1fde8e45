/*
 * Checks what happens to a URL the web view wants to load. parse_navigation_url splits it,
 * decide_navigation turns the parts and the page's origin into a decision, and
 * apply_navigation_policy acts on that decision by calling an opener and saying whether the load
 * may go on. Separate, stricter checks cover what the top frame may show and which links would
 * reload the viewer. The tests are tables of URLs, and a wrong row is named through SCOPED_TRACE.
 */
#include "host/system/navigation_policy.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumadoc::host {
namespace {

constexpr PageOrigin PAGE{"lumadoc", "localhost"};

using enum NavigationDecision;

struct ParseCase {
    const char* url;
    const char* scheme;
    const char* host;
};

TEST(NavigationUrlParsing, ReadsSchemeAndHost) {
    // Web hosts are lowercased and lose user info and port: "user:pa:ss@LocalHost:1" gives
    // "localhost". Colons inside "[::1]" belong to the address and its brackets stay. Outer blanks
    // and inner tabs or newlines vanish before parsing. For file URLs "localhost" and a drive
    // letter such as "C:" both mean no host. Text without a valid scheme, such as one starting
    // with a digit, gives empty parts.
    const ParseCase cases[] = {
        {"https://example.com/a?b#c", "https", "example.com"},
        {"HTTPS://Example.COM/Path", "https", "example.com"},
        {"http://localhost:8080/x", "http", "localhost"},
        {"http://user:pa:ss@LocalHost:1/", "http", "localhost"},
        {"http://a@b@127.0.0.1/", "http", "127.0.0.1"}, // the last "@" ends the user info
        {"http://localhost@evil.example/", "http", "evil.example"},
        {"http://evil.example\\@localhost/", "http", "evil.example"}, // "\" ends the authority
        {"http://evil.example#@localhost", "http", "evil.example"},
        {"http://evil.example?@localhost", "http", "evil.example"},
        {"http://[::1]:8080/", "http", "[::1]"},
        {"http://[::1]/", "http", "[::1]"},
        {"http:localhost/x", "http", "localhost"}, // web schemes skip any run of slashes
        {"http:\\\\localhost\\x", "http", "localhost"},
        {"https:///example.com", "https", "example.com"},
        {"http://", "http", ""},
        {"  \thttp://local\nhost/ \n", "http", "localhost"},
        {"lumadoc://localhost/index.html", "lumadoc", "localhost"},
        {"LUMADOC://LocalHost/", "lumadoc", "LocalHost"}, // opaque hosts keep their case
        {"mailto:someone@localhost", "mailto", ""},
        {"data:text/html,hi", "data", ""},
        {"about:blank", "about", ""},
        {"foo:\\\\localhost", "foo", ""}, // "\" is no separator outside web schemes
        {"file:///etc/hosts", "file", ""},
        {"file://localhost/etc/hosts", "file", ""},
        {"file://Server/share", "file", "server"},
        {"file://C:/x", "file", ""},
        {"file:/etc/hosts", "file", ""},
        {"a+b.c-d://h/", "a+b.c-d", "h"},
        {"/relative/path", "", ""},
        {"1http://example.com", "", ""},
        {"no scheme", "", ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const NavigationUrl parsed = parse_navigation_url(c.url);
        EXPECT_EQ(parsed.scheme, c.scheme);
        EXPECT_EQ(parsed.host, c.host);
    }
}

struct DecisionCase {
    const char* url;
    NavigationDecision expected;
};

TEST(NavigationUrlParsing, ReadsPathAndQuery) {
    struct Case {
        const char* url;
        const char* path;
        bool has_query;
    };
    // A "?" after "#" belongs to the fragment and is no query. For web schemes "\" in the path
    // turns into "/", and a URL without an authority has everything after the colon as its path.
    const Case cases[] = {
        {"lumadoc://localhost/index.html", "/index.html", false},
        {"lumadoc://localhost/index.html?a=1#x", "/index.html", true},
        {"lumadoc://localhost/index.html#x?y", "/index.html", false},
        {"lumadoc://localhost", "", false},
        {"http://localhost:8080\\a\\b?x", "/a/b", true},
        {"mailto:someone@example.org?subject=x", "someone@example.org", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const NavigationUrl parsed = parse_navigation_url(c.url);
        EXPECT_EQ(parsed.path, c.path);
        EXPECT_EQ(parsed.has_query, c.has_query);
    }
}

TEST(NavigationPolicy, DecidesEachNavigation) {
    // The page's own scheme stays only with the page's own host and is refused otherwise, even
    // with no host at all. For http and https the host chooses between view and browser. For other
    // schemes the host plays no part: ftp to localhost still goes to the system. Text without a
    // scheme is left to the web view.
    const DecisionCase cases[] = {
        // The page itself, its resources and reloads.
        {"lumadoc://localhost/index.html", StayInView},
        {"lumadoc://localhost/index.html#top", StayInView},
        {"LUMADOC://localhost/style.css", StayInView},
        // The page's scheme on another host is nothing of ours: "//evil.invalid/x" resolves there.
        {"lumadoc://evil.invalid/x", Refuse},
        {"lumadoc://other/x", Refuse},
        {"lumadoc:index.html", Refuse},
        // Web pages on the local machine, on any port and either scheme.
        {"http://localhost:8080/", StayInView},
        {"https://localhost/a", StayInView},
        {"http://LOCALHOST/", StayInView},
        {"http://127.0.0.1/some/path", StayInView},
        {"http://127.0.0.1:3000/x?y#z", StayInView},
        // Web addresses elsewhere go to the browser.
        {"https://example.com/page#part-2", OpenInBrowser},
        {"HTTP://Example.com/", OpenInBrowser},
        {"http://[::1]/", OpenInBrowser}, // only the two local names count
        {"http://[::1]:8080/", OpenInBrowser},
        {"http://127.0.0.2/", OpenInBrowser},
        {"http://localhost.example.com/", OpenInBrowser},
        {"http://localhost./", OpenInBrowser},
        {"http://127.1/", OpenInBrowser}, // non-canonical spellings err towards the browser
        {"http://localhost@evil.example/", OpenInBrowser},
        {"http://evil.example\\@localhost/", OpenInBrowser},
        {"https://lumadoc.localhost/", OpenInBrowser},
        {"http://", OpenInBrowser},
        // Schemes the web view cannot show go to the system, whatever their host.
        {"mailto:someone@example.com", OpenWithSystem},
        {"MAILTO:someone@example.com", OpenWithSystem},
        {"tel:+123", OpenWithSystem},
        {"ftp://example.com/", OpenWithSystem},
        {"ftp://localhost/", OpenWithSystem},
        {"vscode://file/home/u/a.txt", OpenWithSystem},
        {"sms:+123", OpenWithSystem},
        // Never handed to the system; the top-frame check keeps them out of the window.
        {"data:text/plain,hi", WebViewOwn},
        {"about:blank", WebViewOwn},
        {"javascript:alert(1)", WebViewOwn},
        {"blob:lumadoc://localhost/0b7e", WebViewOwn},
        {"file:///home/u/a.md", WebViewOwn},
        {"FILE:///etc/passwd", WebViewOwn},
        {"asset://localhost/%2Fhome%2Fu%2Fa.png", WebViewOwn},
        {"ws://localhost/", WebViewOwn},
        {"", WebViewOwn},
        {"relative/path", WebViewOwn},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(decide_navigation(c.url, PAGE), c.expected);
    }
}

TEST(NavigationPolicy, ChecksThePageSchemeAndHostTogether) {
    // With an origin whose host is not a local name, the page rules can be told apart.
    constexpr PageOrigin page{"app", "viewer.internal"};
    // The page's host also counts as local for http and https, which PAGE cannot show because its
    // host is "localhost" anyway. The host must match as a whole: "viewer.internal.example" goes
    // to the browser.
    const DecisionCase cases[] = {
        {"app://viewer.internal/x", StayInView},
        {"app://anything/x", Refuse},
        {"https://viewer.internal/", StayInView},
        {"https://VIEWER.internal/", StayInView},
        {"https://viewer.internal.example/", OpenInBrowser},
        {"http://localhost/", StayInView},
        {"mailto:a@viewer.internal", OpenWithSystem},
        {"lumadoc://localhost/", OpenWithSystem}, // just another scheme for this origin
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(decide_navigation(c.url, page), c.expected);
    }
}

TEST(NavigationPolicy, EmptyHostsMatchNoHostRule) {
    // A page origin without a host must not admit every hostless URL.
    constexpr PageOrigin page{"app", ""};
    // "http:" parses to an empty host, equal to this page's empty host. A plain comparison would
    // keep it in the view.
    EXPECT_EQ(decide_navigation("http:", page), OpenInBrowser);
    EXPECT_EQ(decide_navigation("mailto:x", page), OpenWithSystem);
    constexpr PageOrigin no_scheme{"", ""};
    // Here the parsed scheme is empty and equals the page's empty scheme, yet the text must not be
    // taken for the page itself.
    EXPECT_EQ(decide_navigation("no scheme", no_scheme), WebViewOwn);
}

TEST(NavigationPolicy, HandsTheWholeUrlToTheSystemAndCancels) {
    struct Case {
        const char* url;
        bool may_continue;
        bool handed_over;
    };
    // Exactly one kind of row is cancelled without a hand-over: the refused one, the page's scheme
    // on a foreign host. Rows that go to the browser or the system are cancelled and handed over,
    // and the rest continue with no call to the opener.
    const Case cases[] = {
        {"https://example.com/a/b?q=1&r=%20#part-2", false, true},
        {"http://[::1]/#x", false, true},
        {"mailto:someone@example.com?subject=Hi%20there", false, true},
        {"tel:+82-2-123-4567", false, true},
        {"http://localhost:8080/#x", true, false},
        {"lumadoc://localhost/index.html", true, false},
        {"lumadoc://evil.invalid/x", false, false},
        {"file:///etc/passwd", true, false},
        {"data:text/html,<p>x</p>", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        // Each call to the opener is recorded as a copy, so comparing with a one-element list
        // catches a second call as well as a URL that lost its query or fragment.
        std::vector<std::string> opened;
        const bool may_continue = apply_navigation_policy(
            c.url, PAGE, [&](std::string_view url) { opened.emplace_back(url); });
        EXPECT_EQ(may_continue, c.may_continue);
        if (c.handed_over) {
            EXPECT_EQ(opened, std::vector<std::string>{c.url});
        } else {
            EXPECT_TRUE(opened.empty());
        }
    }
}

TEST(NavigationPolicy, CancelsEvenWithoutAnOpener) {
    // The load must be stopped even when nobody can take the URL, or a foreign page would open in
    // the window. The local address still continues, as it needs no opener.
    EXPECT_FALSE(apply_navigation_policy("https://example.com/", PAGE, nullptr));
    EXPECT_FALSE(apply_navigation_policy("mailto:a@example.com", PAGE, nullptr));
    EXPECT_TRUE(apply_navigation_policy("http://127.0.0.1/", PAGE, nullptr));
}

TEST(TopFrame, ShowsOnlyTheViewerPageOrLocalWebPages) {
    struct Case {
        const char* url;
        bool allowed;
    };
    // This is narrower than decide_navigation, which lets style.css stay in the view and leaves
    // data: and about: to the web view. As a top-level document only /index.html without a query
    // passes for the viewer, next to web pages on the local machine.
    const Case cases[] = {
        {"lumadoc://localhost/index.html", true},
        {"lumadoc://localhost/index.html#x", true},
        {"lumadoc://localhost/index.html?q=1", false}, // what a form submission loads
        {"lumadoc://localhost/", false},
        {"lumadoc://localhost/style.css", false},
        {"lumadoc://evil.invalid/index.html", false},
        {"http://localhost:8080/", true},
        {"http://127.0.0.1/x?y", true},
        {"https://example.com/", false},
        {"asset://localhost/%2Ftmp%2Fa.md", false},
        {"file:///etc/hosts", false},
        {"data:text/html,x", false},
        {"about:blank", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(may_show_in_top_frame(c.url, PAGE), c.allowed);
    }
    EXPECT_TRUE(is_viewer_page("lumadoc://localhost/index.html#x", PAGE));
    // A page on localhost may fill the top frame, but the scheme must match too before it counts
    // as the viewer.
    EXPECT_FALSE(is_viewer_page("http://localhost/index.html", PAGE));
    EXPECT_FALSE(is_viewer_page("lumadoc://evil.invalid/index.html", PAGE));
}

TEST(TopFrame, LinksMayJumpWithinTheViewerButNotReloadIt) {
    constexpr const char* HERE = "lumadoc://localhost/index.html";
    struct Case {
        const char* url;
        const char* current;
        bool reloads;
    };
    // Only a fragment on the same path and without a query is a jump. The bare address counts as a
    // reload even when it is the current one, because without a fragment the page is loaded again.
    // URLs outside the page's origin give false, which means only that this rule does not apply to
    // them.
    const Case cases[] = {
        {"lumadoc://localhost/index.html#setup", HERE, false},
        {"lumadoc://localhost/index.html#b", "lumadoc://localhost/index.html#a", false},
        {"lumadoc://localhost/index.html", HERE, true},
        {"lumadoc://localhost/index.html?x=1#a", HERE, true},
        {"lumadoc://localhost/other.md#a", HERE, true},
        {"lumadoc://localhost/", HERE, true},
        {"https://example.com/#a", HERE, false}, // not ours: the other rules decide
        {"http://localhost:8080/", HERE, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(reloads_the_viewer(c.url, c.current, PAGE), c.reloads);
    }
}

} // namespace
} // namespace lumadoc::host
