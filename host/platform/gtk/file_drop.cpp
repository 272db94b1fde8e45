/*
 * Takes file drops on the web view and passes their paths to the page as a file-drop event. The
 * handlers follow GTK's drop sequence: motion accepts the drag, drop asks for the data, and the
 * data handler decodes the URIs, finishes the drag and emits the event. Each one first checks for
 * a URI list and leaves other drags to the web view.
 */
#include "host/platform/gtk/main_window.hpp"

#include <spdlog/spdlog.h>

namespace lumadoc::host::gtk {

namespace {

GdkAtom uri_list_atom() { return gdk_atom_intern_static_string("text/uri-list"); }

bool offers_uri_list(GdkDragContext* context) {
    for (GList* item = gdk_drag_context_list_targets(context); item; item = item->next)
        if (GDK_POINTER_TO_ATOM(item->data) == uri_list_atom())
            return true;
    return false;
}

// Drops of files are taken before the web view sees them, so a drop never navigates it.
gboolean on_drag_motion(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer) {
    if (!offers_uri_list(context))
        return FALSE;
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    return TRUE;
}

void on_drag_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer) {
    // This signal has no return value to claim it with, so the emission is stopped to keep the web
    // view's own handler from running.
    if (offers_uri_list(context))
        g_signal_stop_emission_by_name(widget, "drag-leave");
}

gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time,
                      gpointer) {
    if (!offers_uri_list(context))
        return FALSE;
    // The data arrives later, in on_drag_data_received.
    gtk_drag_get_data(widget, context, uri_list_atom(), time);
    return TRUE;
}

void on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint x, gint y,
                           GtkSelectionData* data, guint, guint time, gpointer user_data) {
    if (!offers_uri_list(context))
        return;
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    auto& window = *static_cast<MainWindow*>(user_data);
    Json paths = Json::array();
    if (gchar** uris = gtk_selection_data_get_uris(data)) {
        for (gchar** uri = uris; *uri; ++uri) {
            // Null for anything but a file URI. Such entries and names that are not UTF-8 are
            // skipped; the rest still go through.
            gchar* path = g_filename_from_uri(*uri, nullptr, nullptr);
            if (path && g_utf8_validate(path, -1, nullptr))
                paths.push_back(path);
            g_free(path);
        }
        g_strfreev(uris);
    }
    // Finished before the empty check, so the drag source gets an answer even when no path was
    // usable.
    gtk_drag_finish(context, !paths.empty(), FALSE, time);
    if (paths.empty())
        return;
    // GTK reports logical pixels: at scale 2, a drop at (100, 50) is sent as (200, 100).
    int scale = gtk_widget_get_scale_factor(widget);
    Json payload = {{"paths", paths}, {"position", {{"x", x * scale}, {"y", y * scale}}}};
    spdlog::debug("files dropped: {}", paths.dump());
    window.emit_event("file-drop", payload);
}

} // namespace

void install_file_drop(MainWindow& window) {
    GtkWidget* view = GTK_WIDGET(window.web_view());
    g_signal_connect(view, "drag-motion", G_CALLBACK(on_drag_motion), &window);
    g_signal_connect(view, "drag-leave", G_CALLBACK(on_drag_leave), &window);
    g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), &window);
    g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data_received), &window);
}

} // namespace lumadoc::host::gtk
