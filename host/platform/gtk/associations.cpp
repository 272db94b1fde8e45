#include "host/system/associations.hpp"
#include "host/platform/gtk/main_window.hpp"

#include <gio/gio.h>
#include <spdlog/spdlog.h>

#include <climits>
#include <memory>
#include <unistd.h>

namespace lumadoc::host::gtk {

namespace {

constexpr const char* ALWAYS_USE_LABEL = "항상 이 앱 사용";
constexpr const char* CHOOSER_FAILED = "연결 프로그램 대화상자를 열지 못했습니다: ";

std::optional<std::string> own_executable() {
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof buffer)
        return std::nullopt;
    return std::string(buffer, static_cast<size_t>(length));
}

std::optional<std::string> utf8_text(const char* text) {
    if (!text || !*text)
        return std::nullopt;
    gchar* valid = g_utf8_make_valid(text, -1);
    std::string result(valid);
    g_free(valid);
    return result;
}

// The default application of a content type as GIO keeps it (desktop entries and mimeapps.list).
HandlerFacts default_handler(std::string_view content_type) {
    HandlerFacts facts;
    const std::string type(content_type);
    GAppInfo* app = g_app_info_get_default_for_type(type.c_str(), FALSE);
    if (!app)
        return facts;
    facts.display_name = utf8_text(g_app_info_get_display_name(app));
    if (const char* executable = g_app_info_get_executable(app); executable && *executable) {
        if (g_path_is_absolute(executable)) {
            facts.executable = utf8_text(executable);
        } else if (gchar* found = g_find_program_in_path(executable)) {
            // A bare name is looked up on PATH, as the desktop does when starting it.
            facts.executable = utf8_text(found);
            g_free(found);
        }
    }
    g_object_unref(app);
    return facts;
}

class GioAssocStatus final : public platform::AssocStatusSource {
public:
    std::vector<platform::AssocEntry> assoc_status() override {
        return association_rows(default_handler, own_executable());
    }
};

struct ChooserRequest {
    std::string content_type;
    GtkWidget* always = nullptr;
    std::function<void(Result<void>)> done;
};

void on_chooser_response(GtkDialog* dialog, gint response, gpointer data) {
    std::unique_ptr<ChooserRequest> request(static_cast<ChooserRequest*>(data));
    Result<void> outcome;
    const bool always = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(request->always));
    if (response == GTK_RESPONSE_OK && always) {
        // Without the tick the choice is not kept: nothing changes.
        if (GAppInfo* app = gtk_app_chooser_get_app_info(GTK_APP_CHOOSER(dialog))) {
            GError* error = nullptr;
            if (!g_app_info_set_as_default_for_type(app, request->content_type.c_str(), &error)) {
                outcome = make_error(CHOOSER_FAILED +
                                     std::string(error ? error->message : "unknown error"));
                spdlog::warn("the default for {} was not changed: {}", request->content_type,
                             error ? error->message : "unknown error");
            }
            if (error)
                g_error_free(error);
            g_object_unref(app);
        }
    }
    gtk_widget_destroy(GTK_WIDGET(dialog));
    request->done(std::move(outcome));
}

// The system's own choice of an application for a type; its check button makes the choice the
// default, exactly as the desktop's "Open With" does.
class GtkAssocChooser final : public platform::AssocChooser {
public:
    void choose(const std::string& extension, platform::WindowOps* owner,
                std::function<void(Result<void>)> done) override {
        std::optional<std::string_view> type = chooser_content_type(extension);
        if (!type) {
            done(make_error(unsupported_extension_message(extension)));
            return;
        }
        auto* window = dynamic_cast<MainWindow*>(owner);
        GtkWindow* parent = window ? window->window() : nullptr;
        GtkWidget* dialog = gtk_app_chooser_dialog_new_for_content_type(
            parent, GTK_DIALOG_DESTROY_WITH_PARENT, std::string(*type).c_str());
        if (!dialog) {
            done(make_error(std::string(CHOOSER_FAILED) + "the chooser could not be built"));
            return;
        }
        auto request = std::make_unique<ChooserRequest>();
        request->content_type = std::string(*type);
        request->done = std::move(done);
        request->always = gtk_check_button_new_with_label(ALWAYS_USE_LABEL);
        GtkWidget* area = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
        gtk_widget_set_margin_start(request->always, 6);
        gtk_widget_set_margin_top(request->always, 6);
        gtk_box_pack_end(GTK_BOX(area), request->always, FALSE, FALSE, 0);
        gtk_widget_show(request->always);
        // Keyboard first: arrows pick in the list, Tab reaches the check button, Enter confirms.
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
        // The dialog's own response handler records the pick as the type's last-used application,
        // which becomes the default where none was set: without the tick nothing may change.
        // It is the one handler without data.
        g_signal_handlers_block_matched(dialog,
                                        static_cast<GSignalMatchType>(G_SIGNAL_MATCH_ID |
                                                                      G_SIGNAL_MATCH_DATA),
                                        g_signal_lookup("response", GTK_TYPE_DIALOG), 0, nullptr,
                                        nullptr, nullptr);
        // Not modal: the viewer keeps answering and painting while the chooser is open.
        g_signal_connect(dialog, "response", G_CALLBACK(on_chooser_response), request.release());
        gtk_widget_show(dialog);
        gtk_widget_child_focus(gtk_app_chooser_dialog_get_widget(GTK_APP_CHOOSER_DIALOG(dialog)),
                               GTK_DIR_TAB_FORWARD);
    }
};

} // namespace

std::unique_ptr<platform::AssocStatusSource> make_assoc_status_source() {
    return std::make_unique<GioAssocStatus>();
}

std::unique_ptr<platform::AssocChooser> make_assoc_chooser() {
    return std::make_unique<GtkAssocChooser>();
}

} // namespace lumadoc::host::gtk
