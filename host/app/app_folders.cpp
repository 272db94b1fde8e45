/*
 * Joins a user's base folders, the application identifier and a fixed tail into path strings;
 * nothing here creates a folder or checks that one exists.
 */
#include "host/app/app_folders.hpp"

namespace lumadoc::host {

namespace {

std::string under(const std::string& base, const std::string& identifier,
                  const std::string& rest) {
    // An empty base drops the identifier too: "/x" with "org.a" gives "/x/org.a", but an empty
    // base gives ".", or "./webview" once a rest is added.
    std::string root = base.empty() ? std::string(".") : base + "/" + identifier;
    return rest.empty() ? root : root + "/" + rest;
}

} // namespace

std::string application_data_folder(const platform::UserFolders& folders,
                                    const std::string& identifier) {
    return under(folders.config, identifier, "");
}

std::string web_view_data_folder(const platform::UserFolders& folders,
                                 const std::string& identifier) {
    return under(folders.data, identifier, "webview");
}

std::string web_view_cache_folder(const platform::UserFolders& folders,
                                  const std::string& identifier) {
    return under(folders.cache, identifier, "webview");
}

std::string log_file_path(const platform::UserFolders& folders, const std::string& identifier) {
    return under(folders.state, identifier, "logs/lumadoc.log");
}

} // namespace lumadoc::host
