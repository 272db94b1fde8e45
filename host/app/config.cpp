/*
 * Assembles the application's fixed configuration: its identity, the page's content security
 * policy and the permissions for shell services. The permission set is filled once here and then
 * consulted through check() for a call. The policy text is built from the same scheme constants,
 * so a renamed scheme carries through to it.
 */
#include "host/app/config.hpp"

#include <algorithm>
#include <utility>

namespace lumadoc::host {

std::string Version::text() const {
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

PermissionSet::PermissionSet(std::vector<ShellService> granted,
                             std::vector<std::string> open_url_patterns)
    : m_granted(std::move(granted)), m_open_url_patterns(std::move(open_url_patterns)) {}

bool url_matches_pattern(std::string_view url, std::string_view pattern) {
    auto star = pattern.find('*');
    if (star == std::string_view::npos)
        return url == pattern;
    // Only a trailing "*" is used by the granted patterns.
    std::string_view prefix = pattern.substr(0, star);
    return url.substr(0, prefix.size()) == prefix && star == pattern.size() - 1;
}

// Every test must pass: origin, window, granted service and, for OpenUrl alone, the URL patterns.
// The first failure supplies the message.
Result<void> PermissionSet::check(const ShellCall& call) const {
    std::string own_origin = std::string(PAGE_SCHEME) + "://" + std::string(PAGE_HOST);
    if (call.origin != own_origin)
        return make_error("shell services are not available to " + call.origin);
    if (call.window_label != MAIN_WINDOW_LABEL)
        return make_error("shell services are bound to the main window");
    if (std::find(m_granted.begin(), m_granted.end(), call.service) == m_granted.end())
        return make_error("this shell service is not permitted");
    if (call.service == ShellService::OpenUrl) {
        bool allowed = std::any_of(m_open_url_patterns.begin(), m_open_url_patterns.end(),
                                   [&](const std::string& p) {
                                       return url_matches_pattern(call.url, p);
                                   });
        if (!allowed)
            return make_error("opening " + call.url + " is not permitted");
    }
    return {};
}

std::vector<std::string> scheme_sources(std::string_view scheme) {
    return {std::string(scheme) + ":", "http://" + std::string(scheme) + ".localhost"};
}

std::string build_content_security_policy() {
    auto asset = scheme_sources(ASSET_SCHEME);
    auto ipc = scheme_sources(IPC_SCHEME);
    // Kinds of content without a directive of their own fall back to default-src.
    // 'wasm-unsafe-eval' lets WebAssembly compile without allowing JavaScript eval.
    std::vector<std::pair<std::string, std::vector<std::string>>> directives = {
        {"default-src", {"'self'"}},
        {"script-src", {"'self'", "'wasm-unsafe-eval'"}},
        {"style-src", {"'self'", "'unsafe-inline'"}},
        {"img-src", {"'self'", asset[0], asset[1], "https:", "data:", "blob:"}},
        {"connect-src", {"'self'", ipc[0], ipc[1], asset[0], asset[1]}},
        {"object-src", {"'self'", asset[0], asset[1]}},
        {"frame-src", {"'self'", asset[0], asset[1]}},
    };
    std::string policy;
    for (const auto& [name, sources] : directives) {
        if (!policy.empty())
            policy += "; ";
        policy += name;
        for (const auto& source : sources)
            policy += " " + source;
    }
    return policy;
}

Result<AppConfig> build_app_config() {
    Identity identity{
        "Lumadoc",
        Version{3, 0, 1},
        "lumadoc",
        "Lumadoc — 한글·마크다운·PDF를 하나로 보는 뷰어",
        "org.lumadoc.lumadoc",
    };
    // A service left out of this list is refused by check(), and a link scheme without a pattern
    // cannot be opened.
    PermissionSet permissions(
        {ShellService::StartDrag, ShellService::ToggleMaximize, ShellService::OpenUrl,
         ShellService::MessageBox, ShellService::OpenDialog, ShellService::SaveDialog,
         ShellService::DevTools, ShellService::RevealItem},
        {"mailto:*", "tel:*", "http://*", "https://*"});
    return AppConfig{std::move(identity), build_content_security_policy(), std::move(permissions),
                     true};
}

} // namespace lumadoc::host
