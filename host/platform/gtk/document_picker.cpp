#include "host/platform/gtk/main_window.hpp"
#include "host/system/picker_filters.hpp"

#include <memory>

namespace lumadoc::host::gtk {

namespace {

using Done = std::function<void(std::optional<std::string>)>;

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    std::unique_ptr<Done> done(static_cast<Done*>(data));
    std::optional<std::string> path;
    if (response == GTK_RESPONSE_ACCEPT) {
        if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
            // A name that is not UTF-8 still reaches the page, with replacement characters.
            gchar* text = g_utf8_make_valid(name, -1);
            path = text;
            g_free(text);
            g_free(name);
        }
    }
    g_object_unref(dialog);
    (*done)(std::move(path));
}

// The system's open dialog (through the desktop portal where there is one); no owner window,
// so the viewer stays responsive and a second dialog may open beside the first.
class NativeDocumentPicker final : public platform::DocumentPicker {
public:
    void pick_document(Done done) override {
        GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
            nullptr, nullptr, GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
        if (!dialog) {
            done(std::nullopt);
            return;
        }
        gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), FALSE);
        bool first = true;
        for (const auto& filter : document_picker_filters()) {
            GtkFileFilter* gtk_filter = gtk_file_filter_new();
            gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
            for (const auto& extension : filter.extensions)
                gtk_file_filter_add_pattern(gtk_filter, case_insensitive_glob(extension).c_str());
            gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), gtk_filter); // takes it
            if (first)
                gtk_file_chooser_set_filter(GTK_FILE_CHOOSER(dialog), gtk_filter);
            first = false;
        }
        g_signal_connect(dialog, "response", G_CALLBACK(on_response), new Done(std::move(done)));
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
    }
};

} // namespace

std::unique_ptr<platform::DocumentPicker> make_document_picker() {
    return std::make_unique<NativeDocumentPicker>();
}

} // namespace lumadoc::host::gtk
