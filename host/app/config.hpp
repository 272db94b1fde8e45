#pragma once

#include "host/common/result.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace lumadoc::host {

struct Version {
    int major = 0;
    int minor = 0;
    int patch = 0;
    std::string text() const;
};

struct Identity {
    std::string product_name;
    Version version;
    std::string package_name;
    std::string description;
    std::string identifier; // names the per-user folders of the host and its web view
};

// The URL schemes between the page and the host.
inline constexpr std::string_view PAGE_SCHEME = "lumadoc";
inline constexpr std::string_view PAGE_HOST = "localhost";
inline constexpr std::string_view ASSET_SCHEME = "asset";
inline constexpr std::string_view IPC_SCHEME = "ipc";
inline constexpr std::string_view FIRST_PAGE_URL = "lumadoc://localhost/index.html";
inline constexpr std::string_view MAIN_WINDOW_LABEL = "main";

// Window-shell services that the page may ask for outside the command table.
enum class ShellService {
    StartDrag,      // title-bar press starts the system move
    ToggleMaximize, // double press in the drag region
    OpenUrl,        // the link-click rule's hand-off to the system
    MessageBox,     // window.alert / window.confirm
    OpenDialog,
    SaveDialog,
    DevTools,
    RevealItem,
    FileSystem, // granted to nobody
};

// One call from the page to a shell service, as the host sees it.
struct ShellCall {
    ShellService service;
    std::string origin;       // origin of the calling page, e.g. "lumadoc://localhost"
    std::string window_label; // the calling window
    std::string url;          // for OpenUrl: the URL to open
};

// The fixed set of shell services granted to the page, consulted on every call.
class PermissionSet {
public:
    PermissionSet(std::vector<ShellService> granted, std::vector<std::string> open_url_patterns);

    // Success when the call is allowed, else the reason it is refused.
    Result<void> check(const ShellCall& call) const;

    const std::vector<std::string>& open_url_patterns() const { return m_open_url_patterns; }

private:
    std::vector<ShellService> m_granted;
    std::vector<std::string> m_open_url_patterns; // "scheme:*" prefixes
};

struct AppConfig {
    Identity identity;
    std::string content_security_policy;
    PermissionSet permissions;
    bool asset_scheme_enabled = true; // its scope starts empty; documents widen it
};

// Both forms in which a custom scheme is listed in the policy: "name:" and "http://name.localhost".
std::vector<std::string> scheme_sources(std::string_view scheme);

std::string build_content_security_policy();

Result<AppConfig> build_app_config();

// Matches "prefix*" patterns; a pattern without "*" must match whole.
bool url_matches_pattern(std::string_view url, std::string_view pattern);

} // namespace lumadoc::host
