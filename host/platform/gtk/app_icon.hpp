#pragma once

#include <gtk/gtk.h>

#include <string>

namespace lumadoc::host::gtk {

// Names the program to the desktop; call after GTK starts, which would otherwise set the class
// again, and before the first window. The X11 WM_CLASS (both parts) and the Wayland application id
// become `identifier`, which the desktop entry is named after and gives as StartupWMClass, so the
// desktop pairs the window with the entry and its icon.
void set_application_identity(const std::string& identifier, const std::string& product_name);

// Gives `window`, and every window made after it, the application mark compiled into the
// executable, so the window shows its icon even when nothing is installed.
void set_app_icon(GtkWindow* window);

} // namespace lumadoc::host::gtk
