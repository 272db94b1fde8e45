/*
 * Collects GLib's per-user config, data, cache and state folders as owned strings, a null becoming
 * an empty one.
 */
#include "host/platform/gtk/main_window.hpp"

namespace lumadoc::host::gtk {

platform::UserFolders user_folders() {
    auto text = [](const gchar* s) { return s ? std::string(s) : std::string(); };
    return {text(g_get_user_config_dir()), text(g_get_user_data_dir()),
            text(g_get_user_cache_dir()), text(g_get_user_state_dir())};
}

} // namespace lumadoc::host::gtk
