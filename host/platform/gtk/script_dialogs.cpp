/*
 * Shows the page's alert and confirm calls as modal GTK message boxes. The script-dialog handler
 * claims these two kinds by returning TRUE and builds the box without blocking; the answer arrives
 * later in the response handler, which passes it to WebKit and tears the box down.
 */
#include "host/platform/gtk/main_window.hpp"

namespace lumadoc::host::gtk {

namespace {

// Any response other than OK, including Escape or closing the box, counts as a refused confirm.
// The answer must be set before the close, which ends the dialog for the page, and the unref pairs
// with the reference taken when the box was built.
void on_response(GtkDialog* dialog, gint response, gpointer data) {
    auto* script_dialog = static_cast<WebKitScriptDialog*>(data);
    if (webkit_script_dialog_get_dialog_type(script_dialog) == WEBKIT_SCRIPT_DIALOG_CONFIRM)
        webkit_script_dialog_confirm_set_confirmed(script_dialog, response == GTK_RESPONSE_OK);
    webkit_script_dialog_close(script_dialog);
    webkit_script_dialog_unref(script_dialog);
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

// window.alert and window.confirm become native message boxes; other dialogs keep WebKit's own.
gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* script_dialog, gpointer data) {
    auto type = webkit_script_dialog_get_dialog_type(script_dialog);
    if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM)
        return FALSE;
    auto& window = *static_cast<MainWindow*>(data);
    bool confirm = type == WEBKIT_SCRIPT_DIALOG_CONFIRM;
    GtkWidget* dialog = gtk_message_dialog_new(
        window.window(), static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        confirm ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO,
        confirm ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s",
        webkit_script_dialog_get_message(script_dialog));
    gtk_window_set_title(GTK_WINDOW(dialog), "Lumadoc");
    // Enter accepts, as in the system's own message boxes; Escape cancels.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    // The box outlives this handler, so the script dialog needs its own reference until
    // on_response releases it.
    webkit_script_dialog_ref(script_dialog);
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), script_dialog);
    gtk_widget_show(dialog);
    return TRUE;
}

} // namespace

void install_script_dialogs(MainWindow& window) {
    g_signal_connect(window.web_view(), "script-dialog", G_CALLBACK(on_script_dialog), &window);
}

} // namespace lumadoc::host::gtk
