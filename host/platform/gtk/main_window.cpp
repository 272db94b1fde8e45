/*
 * Builds the top-level window around one web view and turns GTK and WebKit signals into host
 * actions. create makes the view, then the window, installs the page-facing services and signal
 * handlers, and shows the window; the first page is loaded by a separate call. The static handlers
 * receive the object through their data pointer, so they depend on it being alive. Press, release
 * and motion share the state that decides when a system move starts, while the load handler
 * records whether the page is the viewer's own, which decides the window frame and the back key.
 */
#include "host/platform/gtk/main_window.hpp"

#include "host/platform/gtk/app_icon.hpp"
#include "host/platform/gtk/page_services.hpp"

#include <spdlog/spdlog.h>

namespace lumadoc::host::gtk {

namespace {

constexpr int MIN_WIDTH = 400;
constexpr int MIN_HEIGHT = 300;

void on_title_changed(WebKitWebView* view, GParamSpec*, gpointer data) {
    auto* window = static_cast<GtkWindow*>(data);
    const char* title = webkit_web_view_get_title(view);
    gtk_window_set_title(window, title && *title ? title : "Lumadoc");
}

// Runs host code from a toolkit callback: nothing may unwind into the toolkit's C frames.
template <typename Body> void guarded(const char* what, Body&& body) noexcept {
    try {
        body();
    } catch (const std::exception& error) {
        spdlog::error("{} failed: {}", what, error.what());
    } catch (...) {
        spdlog::error("{} failed", what);
    }
}

} // namespace

std::unique_ptr<MainWindow> MainWindow::create(HostServices& services, WebKitWebContext* context,
                                               Automation automation, Compositing compositing,
                                               const std::function<void(GtkWindow*)>& place) {
    std::unique_ptr<MainWindow> self(new MainWindow(services));

    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    // Injected at document start, so the services exist before the page's own scripts run; nested
    // frames do not get them.
    WebKitUserScript* script =
        webkit_user_script_new(page_services_script(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);

    // These properties can only be set at construction, which is why the view is made with
    // g_object_new rather than configured afterwards.
    GtkWidget* view = GTK_WIDGET(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", manager,
        "is-controlled-by-automation", automation == Automation::On ? TRUE : FALSE, nullptr));
    g_object_unref(manager); // the view holds its own reference
    if (!view)
        return nullptr;
    self->m_web_view = WEBKIT_WEB_VIEW(view);
    if (compositing == Compositing::Software) {
        webkit_settings_set_hardware_acceleration_policy(
            webkit_web_view_get_settings(self->m_web_view),
            WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (!window) {
        gtk_widget_destroy(view);
        return nullptr;
    }
    self->m_window = GTK_WINDOW(window);
    gtk_window_set_title(self->m_window, "Lumadoc");
    set_app_icon(self->m_window);
    gtk_window_set_decorated(self->m_window, FALSE);
    gtk_window_set_resizable(self->m_window, TRUE);
    GdkGeometry hints{};
    hints.min_width = MIN_WIDTH;
    hints.min_height = MIN_HEIGHT;
    gtk_window_set_geometry_hints(self->m_window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_container_add(GTK_CONTAINER(window), view);

    // Nothing has been loaded yet, so the bridge, dialogs and navigation policy are in place
    // before the first page can use them.
    install_command_bridge(webkit_web_view_get_user_content_manager(self->m_web_view), *self);
    install_file_drop(*self);
    install_script_dialogs(*self);
    install_navigation_policy(*self);
    self->connect_window_signals();
    // This handler gets the GtkWindow as its data, not the MainWindow that the other handlers here
    // expect.
    g_signal_connect(view, "notify::title", G_CALLBACK(on_title_changed), window);

    // Size, place and state are settled before the window is first shown.
    if (place)
        place(self->m_window);
    gtk_widget_show_all(window);
    gtk_widget_grab_focus(view);
    return self;
}

// Destroying the window emits "destroy", so on_destroy still runs from here, with its hook, while
// the members exist. A window the user has already closed is left alone.
MainWindow::~MainWindow() {
    if (m_window && !m_destroyed)
        gtk_widget_destroy(GTK_WIDGET(m_window));
}

gboolean MainWindow::on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
    // Remember the last press on the web view: the system move starts from it.
    auto* self = static_cast<MainWindow*>(data);
    self->m_last_press = {event->button, event->x_root, event->y_root, event->time};
    self->m_button_down = true;
    // A new press cancels a move armed by an earlier one; the page has to ask again.
    self->m_move_armed = false;
    return FALSE;
}

gboolean MainWindow::on_button_release(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* self = static_cast<MainWindow*>(data);
    // Only the latest press counts: with button 1 held and button 3 pressed after it, releasing 1
    // changes nothing and releasing 3 ends the press.
    if (event->button == self->m_last_press.button) {
        self->m_button_down = false;
        self->m_move_armed = false;
    }
    return FALSE;
}

gboolean MainWindow::on_motion(GtkWidget* widget, GdkEventMotion* event, gpointer data) {
    auto* self = static_cast<MainWindow*>(data);
    if (!self->m_move_armed || !self->m_button_down)
        return FALSE;
    int threshold = 8;
    g_object_get(gtk_widget_get_settings(widget), "gtk-dnd-drag-threshold", &threshold, nullptr);
    double dx = event->x_root - self->m_last_press.x_root;
    double dy = event->y_root - self->m_last_press.y_root;
    // Compares squares to avoid a root: with a threshold of 8, a travel of (5, 6) gives 61, below
    // 64, and waits; (6, 6) gives 72 and starts the move.
    if (dx * dx + dy * dy < double(threshold) * threshold)
        return FALSE;
    // Disarmed first, so further motion does not start a second move. The move is given the press
    // position, not the present one, so the distance already travelled counts.
    self->m_move_armed = false;
    gtk_window_begin_move_drag(self->m_window, static_cast<gint>(self->m_last_press.button),
                               static_cast<gint>(self->m_last_press.x_root),
                               static_cast<gint>(self->m_last_press.y_root), event->time);
    if (self->m_on_own_move)
        guarded("window move watch", [&] { self->m_on_own_move(widget); });
    return FALSE;
}

// Runs the close hook, then lets GTK's default handling destroy the window, which leads to
// on_destroy.
gboolean MainWindow::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<MainWindow*>(data);
    if (self->m_services.hooks.on_close_requested)
        guarded("close hook", self->m_services.hooks.on_close_requested);
    return FALSE; // the close request is never refused
}

void MainWindow::on_destroy(GtkWidget*, gpointer data) {
    auto* self = static_cast<MainWindow*>(data);
    // Set before the hook runs, so a hook that calls back into this object finds the window marked
    // as gone. A hook that throws is only logged, and the main loop still quits.
    self->m_destroyed = true;
    if (self->m_services.hooks.on_destroyed)
        guarded("destroy hook", self->m_services.hooks.on_destroyed);
    gtk_main_quit();
}

void MainWindow::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<MainWindow*>(data);
    const char* uri = webkit_web_view_get_uri(view);
    if (event == WEBKIT_LOAD_FINISHED)
        spdlog::debug("page loaded: {}", uri ? uri : "");
    // At commit the view's URI is that of the new page; a load that has merely started must not
    // change the frame.
    if (event != WEBKIT_LOAD_COMMITTED || self->m_destroyed)
        return;
    // Starts as false, so a missing URI or a check that throws counts as foreign and brings the
    // system's frame.
    bool ours = false;
    guarded("top-frame check", [&] { ours = uri && is_viewer_page(uri, VIEWER_ORIGIN); });
    self->m_top_frame = ours ? TopFrame::Ours : TopFrame::Foreign;
    // A page that is not ours has no title bar of its own: the system's frame keeps the window
    // movable and closable until the reader goes back.
    gtk_window_set_decorated(self->m_window, ours ? FALSE : TRUE);
}

gboolean MainWindow::on_key_press(GtkWidget*, GdkEventKey* event, gpointer data) {
    auto* self = static_cast<MainWindow*>(data);
    // Alt+Left is handled here only on a foreign page; otherwise the key goes on to the web view.
    if (self->m_top_frame != TopFrame::Foreign)
        return FALSE;
    // The mask drops Caps Lock and Num Lock, so Alt+Left works with either on, while Ctrl+Alt+Left
    // does not match.
    const guint modifiers = event->state & gtk_accelerator_get_default_mod_mask();
    const bool back = modifiers == GDK_MOD1_MASK &&
                      (event->keyval == GDK_KEY_Left || event->keyval == GDK_KEY_KP_Left);
    if (!back || !webkit_web_view_can_go_back(self->m_web_view))
        return FALSE;
    webkit_web_view_go_back(self->m_web_view);
    return TRUE;
}

void MainWindow::connect_window_signals() {
    g_signal_connect(m_web_view, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(m_window, "key-press-event", G_CALLBACK(on_key_press), this);
    g_signal_connect(m_web_view, "button-press-event", G_CALLBACK(on_button_press), this);
    g_signal_connect(m_web_view, "button-release-event", G_CALLBACK(on_button_release), this);
    g_signal_connect(m_web_view, "motion-notify-event", G_CALLBACK(on_motion), this);
    g_signal_connect(m_window, "delete-event", G_CALLBACK(on_delete), this);
    g_signal_connect(m_window, "destroy", G_CALLBACK(on_destroy), this);
}

void MainWindow::load_first_page() {
    webkit_web_view_load_uri(m_web_view, std::string(FIRST_PAGE_URL).c_str());
}

// Worked out from the view's current URI at each call. The command bridge compares the result with
// the viewer's origin, so the empty string given when there is no URI or origin means refusal.
std::string MainWindow::page_origin() const {
    const char* uri = webkit_web_view_get_uri(m_web_view);
    if (!uri)
        return {};
    WebKitSecurityOrigin* origin = webkit_security_origin_new_for_uri(uri);
    if (!origin)
        return {};
    std::string text;
    if (gchar* s = webkit_security_origin_to_string(origin)) {
        text = s;
        g_free(s);
    } else {
        // WebKit gives no text for origins it treats as opaque; build it the same way.
        const char* protocol = webkit_security_origin_get_protocol(origin);
        const char* host = webkit_security_origin_get_host(origin);
        if (protocol && host)
            text = std::string(protocol) + "://" + host;
    }
    webkit_security_origin_unref(origin);
    return text;
}

// Name and payload are written as JSON, so quotes in them cannot break the script. If the page has
// not defined its receiver, the && makes the script do nothing and the event is lost, not queued.
// Payload bytes that are not UTF-8 become replacement characters instead of making dump throw.
void MainWindow::emit_event(std::string_view name, const Json& payload) {
    std::string script = "window.__LUMADOC_EVENT__ && window.__LUMADOC_EVENT__(" +
                         Json(std::string(name)).dump() + ", " +
                         payload.dump(-1, ' ', false, Json::error_handler_t::replace) + ");";
    webkit_web_view_evaluate_javascript(m_web_view, script.c_str(),
                                        static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

void MainWindow::start_move_drag() {
    // The page asks after the press, asynchronously. The system move starts only once the
    // pointer has travelled past the drag threshold with the button held: a move started for a
    // plain click would leave the window manager holding the pointer and swallowing the second
    // press of a double press.
    if (m_last_press.button == 0 || !m_button_down) {
        spdlog::debug("window move not started: the press is over");
        return;
    }
    // Only arms the move: on_motion starts it, and a release or a new press clears it.
    m_move_armed = true;
}

// The window manager carries out the change, so is_maximized may still give the old state just
// afterwards.
void MainWindow::toggle_maximize() {
    if (gtk_window_is_maximized(m_window))
        gtk_window_unmaximize(m_window);
    else
        gtk_window_maximize(m_window);
}

void MainWindow::request_close() {
    // A request made while one is waiting is dropped, so at most one callback is queued.
    if (m_destroyed || m_close_pending)
        return;
    // Closed from the main loop rather than inside the caller, which may be the web view's own
    // message handler: the reply goes out first and the view is not destroyed under its feet.
    m_close_pending = true;
    g_idle_add(
        +[](gpointer data) -> gboolean {
            auto* self = static_cast<MainWindow*>(data);
            self->m_close_pending = false;
            // Checked again because the window may have gone since the request. gtk_window_close
            // goes through delete-event, so the close hook runs as it does for a close by the
            // user.
            if (!self->m_destroyed)
                gtk_window_close(self->m_window);
            return G_SOURCE_REMOVE;
        },
        this);
}

void MainWindow::minimize() {
    if (!m_destroyed)
        gtk_window_iconify(m_window);
}

void MainWindow::maximize() {
    if (!m_destroyed)
        gtk_window_maximize(m_window);
}

void MainWindow::unmaximize() {
    if (!m_destroyed)
        gtk_window_unmaximize(m_window);
}

// Empty once the window is destroyed, so a caller can tell a window that is gone from one that is
// not maximized.
std::optional<bool> MainWindow::is_maximized() const {
    if (m_destroyed)
        return std::nullopt;
    return gtk_window_is_maximized(m_window) != FALSE;
}

} // namespace lumadoc::host::gtk
