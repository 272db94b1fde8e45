/*
 * Opens a path or URL with the desktop's default application through GIO, turning a GLib failure
 * into an error result.
 */
#include "host/platform/gtk/main_window.hpp"

#include <gio/gio.h>

namespace lumadoc::host::gtk {

namespace {

class GioOpener final : public platform::SystemOpener {
public:
    Result<void> open(const std::string& path_or_url) override {
        GError* error = nullptr;
        std::string uri = path_or_url;
        if (!g_uri_is_valid(uri.c_str(), G_URI_FLAGS_NONE, nullptr)) {
            // A path: made absolute against the working directory, then a file URI.
            GFile* file = g_file_new_for_commandline_arg(path_or_url.c_str());
            gchar* file_uri = g_file_get_uri(file);
            uri = file_uri;
            g_free(file_uri);
            g_object_unref(file);
        }
        if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
            std::string message = error ? error->message : "cannot open " + uri;
            // The message was copied into a string above, so the GError can be freed before
            // returning.
            g_clear_error(&error);
            return make_error(message);
        }
        return {};
    }
};

} // namespace

std::unique_ptr<platform::SystemOpener> make_system_opener() {
    return std::make_unique<GioOpener>();
}

} // namespace lumadoc::host::gtk
