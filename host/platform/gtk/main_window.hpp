#pragma once

#include "host/app/asset_scope.hpp"
#include "host/app/compositing.hpp"
#include "host/app/config.hpp"
#include "host/app/page_server.hpp"
#include "host/commands/command_handler.hpp"
#include "host/commands/reply_store.hpp"
#include "host/platform/platform.hpp"
#include "host/system/navigation_policy.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string_view>

namespace lumadoc::host::gtk {

// The host state the window and its web view reach. Everything is registered before the window
// is built, so no request can find a piece missing.
struct HostServices {
    const AppConfig& config;
    const PageServer& pages;
    AssetScope& assets;
    CommandHandler& commands;
    ReplyStore& replies; // long command answers, fetched by the page
    platform::SystemOpener& opener;
    platform::WindowEventHooks hooks;
};

enum class Automation { Off, On };

// The viewer page's origin as the navigation rules see it.
inline constexpr PageOrigin VIEWER_ORIGIN{PAGE_SCHEME, PAGE_HOST, "/index.html", ASSET_SCHEME};

// The one window, labelled "main", with the web view that fills it.
class MainWindow final : public platform::WindowOps {
public:
    // nullptr when the window or its web view cannot be built. `place` sets the window's size,
    // place and state before it is first shown.
    static std::unique_ptr<MainWindow> create(HostServices& services, WebKitWebContext* context,
                                              Automation automation, Compositing compositing,
                                              const std::function<void(GtkWindow*)>& place);
    ~MainWindow() override;

    GtkWindow* window() const { return m_window; }
    WebKitWebView* web_view() const { return m_web_view; }
    HostServices& services() const { return m_services; }

    void load_first_page();
    // Delivers an event to the page's listeners.
    void emit_event(std::string_view name, const Json& payload);
    // The origin of the page on screen, e.g. "lumadoc://localhost".
    std::string page_origin() const;
    // What the top frame has committed to last.
    TopFrame top_frame() const { return m_top_frame; }

    // Shell services for the page's title bar.
    void start_move_drag();
    void toggle_maximize();
    // Told when a window-manager move starts from our own title bar, with the widget that held
    // the pointer.
    void watch_own_moves(std::function<void(GtkWidget*)> started) {
        m_on_own_move = std::move(started);
    }

    void request_close() override;
    void minimize() override;
    void maximize() override;
    void unmaximize() override;
    std::optional<bool> is_maximized() const override;

private:
    explicit MainWindow(HostServices& services) : m_services(services) {}
    void connect_window_signals();
    static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data);
    static gboolean on_button_release(GtkWidget*, GdkEventButton* event, gpointer data);
    static gboolean on_motion(GtkWidget* widget, GdkEventMotion* event, gpointer data);
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data);
    static void on_destroy(GtkWidget*, gpointer data);
    static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data);
    static gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer data);

    struct Press {
        guint button = 0;
        double x_root = 0, y_root = 0;
        guint32 time = 0;
    };

    HostServices& m_services;
    GtkWindow* m_window = nullptr; // owned by GTK's toplevel list until destroyed
    WebKitWebView* m_web_view = nullptr;
    Press m_last_press;
    bool m_button_down = false;
    bool m_move_armed = false; // a title-bar press waiting for the pointer to travel
    bool m_destroyed = false;
    bool m_close_pending = false;
    TopFrame m_top_frame = TopFrame::Nothing;
    std::function<void(GtkWidget*)> m_on_own_move;
};

void register_page_schemes(WebKitWebContext* context, HostServices& services);
void install_command_bridge(WebKitUserContentManager* manager, MainWindow& window);
void install_file_drop(MainWindow& window);
void install_script_dialogs(MainWindow& window);
void install_navigation_policy(MainWindow& window);
void enable_automation(WebKitWebContext* context, MainWindow& window);
std::unique_ptr<platform::SystemOpener> make_system_opener();
std::unique_ptr<platform::DocumentPicker> make_document_picker();
std::unique_ptr<platform::AssocStatusSource> make_assoc_status_source();
std::unique_ptr<platform::AssocChooser> make_assoc_chooser();
platform::UserFolders user_folders();

} // namespace lumadoc::host::gtk
