/*
 * Returns 0 at once, ignoring both arguments and opening no window.
 */
#include "host/platform/gtk/gtk_app.hpp"

namespace lumadoc::host::gtk {
int run_application(int, char**) { return 0; }
} // namespace lumadoc::host::gtk
