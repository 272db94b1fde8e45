/*
 * Places the main window at its remembered geometry and records later moves and resizes. GTK
 * events do not record anything directly: they schedule one idle check, which compares a fresh
 * snapshot with the last one seen and reports the differences to the window state facility. While
 * a restore is settling, the checks hold back so that its own events are not taken for the user's.
 * A detached saver thread asks the UI thread for the live state through the main loop and then
 * saves it. GTK works in logical pixels, whereas snapshots and monitor areas are in physical ones,
 * so values are scaled at that border.
 */
#include "host/platform/gtk/window_geometry.hpp"

#include "host/common/state_file.hpp"

#include <gdk/gdkwayland.h>
#include <spdlog/spdlog.h>

#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace lumadoc::host::gtk {

namespace {

constexpr int DEFAULT_WIDTH = 1000;
constexpr int DEFAULT_HEIGHT = 800;
// The window manager answers a new window's placement within a few frames; this bounds the wait
// where it never does (no window manager, a maximise refused).
constexpr std::chrono::milliseconds RESTORE_SETTLE_LIMIT{2000};

// Rounds to the nearest logical pixel: 1501 physical at scale 2 is 750.5 and gives 751. A scale of
// zero or less counts as 1 and avoids a division by zero.
int to_logical(double physical, int scale) {
    return static_cast<int>(std::lround(physical / (scale > 0 ? scale : 1)));
}

// The GTK window as the facility's restore sees it.
class GtkRestorable final : public RestorableWindow {
public:
    GtkRestorable(const GeometryKeeper& keeper, GtkWindow* window, bool positions)
        : m_keeper(keeper), m_window(window), m_positions(positions) {}

    WindowSnapshot snapshot() const override { return m_keeper.snapshot(); }
    // The interface has no way to say "unknown", so a missing display or monitor becomes an empty
    // list.
    std::vector<MonitorArea> monitors() const override {
        return display_monitors(gtk_widget_get_display(GTK_WIDGET(m_window)))
            .value_or(std::vector<MonitorArea>{});
    }
    void move_outer(int32_t x, int32_t y) override {
        if (!m_positions)
            return;
        const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(m_window));
        // Drops a centring requested earlier, which would otherwise compete with the explicit
        // coordinates.
        gtk_window_set_position(m_window, GTK_WIN_POS_NONE);
        gtk_window_move(m_window, to_logical(x, scale), to_logical(y, scale));
    }
    void set_inner_size(uint32_t width, uint32_t height) override {
        // A zero size is ignored and leaves the current one. Small sizes that round down to
        // nothing, such as 1 physical pixel at scale 3, are raised to 1 because GTK needs positive
        // dimensions.
        if (width == 0 || height == 0)
            return;
        const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(m_window));
        gtk_window_resize(m_window, std::max(1, to_logical(width, scale)),
                          std::max(1, to_logical(height, scale)));
    }
    void maximize() override { gtk_window_maximize(m_window); }

private:
    const GeometryKeeper& m_keeper;
    GtkWindow* m_window;
    bool m_positions;
};

} // namespace

// Returns monitor areas in physical pixels, or nullopt when there is no display or no usable
// monitor, so a returned list is never empty. A 1920x1080 logical monitor at x 1920 with scale 2
// is listed at x 3840 with size 3840x2160.
std::optional<std::vector<MonitorArea>> display_monitors(GdkDisplay* display) {
    if (!display)
        return std::nullopt;
    std::vector<MonitorArea> monitors;
    const int count = gdk_display_get_n_monitors(display);
    for (int i = 0; i < count; ++i) {
        GdkMonitor* monitor = gdk_display_get_monitor(display, i);
        if (!monitor)
            continue;
        GdkRectangle area{};
        gdk_monitor_get_geometry(monitor, &area);
        const int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
        monitors.push_back({area.x * scale, area.y * scale, area.width * scale, area.height * scale,
                            static_cast<double>(scale)});
    }
    if (monitors.empty())
        return std::nullopt;
    return monitors;
}

// Wayland does not tell clients where their toplevels are, nor let them choose, so positions are
// neither applied nor recorded there. A null display also answers false.
bool display_gives_positions(GdkDisplay* display) {
#ifdef GDK_WINDOWING_WAYLAND
    if (display && GDK_IS_WAYLAND_DISPLAY(display))
        return false;
#endif
    return display != nullptr;
}

// Every step may give up with nullopt: no state file, a record that cannot be read, or no monitor
// to fit it to. place_and_follow takes nullopt as a request for the default size, centred.
std::optional<StartupGeometry> read_startup_geometry(const std::filesystem::path& file,
                                                     GdkDisplay* display) {
    std::optional<std::string> text = read_state_file(file);
    if (!text)
        return std::nullopt;
    std::optional<SavedGeometry> saved = read_saved_geometry(*text);
    if (!saved)
        return std::nullopt;
    std::optional<std::vector<MonitorArea>> monitors = display_monitors(display);
    if (!monitors)
        return std::nullopt;
    if (!display_gives_positions(display)) {
        // Only the size and the maximised state mean anything here: take them on the first
        // monitor.
        saved->x = saved->prev_x = monitors->front().x;
        saved->y = saved->prev_y = monitors->front().y;
    }
    return startup_geometry(*saved, *monitors);
}

GeometryKeeper::GeometryKeeper(std::shared_ptr<WindowStateFacility> facility,
                               std::shared_ptr<GeometrySaveQueue> queue,
                               std::function<void()> changed)
    : m_facility(std::move(facility)), m_queue(std::move(queue)), m_changed(std::move(changed)) {}

// Both sources carry a raw pointer to this object, so a pending one must not outlive it.
GeometryKeeper::~GeometryKeeper() {
    if (m_check_source)
        g_source_remove(m_check_source);
    if (m_restore_timer)
        g_source_remove(m_restore_timer);
}

// Reads the window as it is now, in physical pixels: 1000 logical pixels at scale 2 are reported
// as 2000. Without a window the result is a default snapshot, and before the window is realized
// there is no surface, so neither state flag is set.
WindowSnapshot GeometryKeeper::snapshot() const {
    WindowSnapshot now;
    if (!m_window)
        return now;
    GtkWidget* widget = GTK_WIDGET(m_window);
    GdkWindow* surface = gtk_widget_get_window(widget);
    const GdkWindowState state = surface ? gdk_window_get_state(surface) : GdkWindowState{};
    now.maximized = (state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    now.minimized = (state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    const int scale = std::max(1, gtk_widget_get_scale_factor(widget));
    int width = 0, height = 0, x = 0, y = 0;
    // Before the window is shown these are the size and place it will be shown at.
    gtk_window_get_size(m_window, &width, &height);
    gtk_window_get_position(m_window, &x, &y);
    now.width = static_cast<uint32_t>(std::max(0, width) * scale);
    now.height = static_cast<uint32_t>(std::max(0, height) * scale);
    now.x = x * scale;
    now.y = y * scale;
    now.position_known = m_positions;
    // Whatever GTK reports here means nothing on such a display, so a fixed value keeps it out of
    // the record.
    if (!m_positions)
        now.x = now.y = 0;
    return now;
}

// Call this before the window is first shown. The window and position flag are set first because
// the facility's restore may read them back through snapshot().
void GeometryKeeper::place_and_follow(GtkWindow* window,
                                      const std::optional<StartupGeometry>& startup) {
    m_window = window;
    m_positions = display_gives_positions(gtk_widget_get_display(GTK_WIDGET(window)));
    // Built directly at the remembered geometry: never shown elsewhere first.
    if (startup) {
        // The startup values go to GTK unscaled, since they are already logical pixels.
        gtk_window_set_default_size(window,
                                    std::max(1, static_cast<int>(std::lround(startup->width))),
                                    std::max(1, static_cast<int>(std::lround(startup->height))));
        if (m_positions) {
            gtk_window_set_position(window, GTK_WIN_POS_NONE);
            gtk_window_move(window, static_cast<int>(std::lround(startup->x)),
                            static_cast<int>(std::lround(startup->y)));
        } else {
            gtk_window_set_position(window, GTK_WIN_POS_CENTER);
        }
        if (startup->maximized)
            gtk_window_maximize(window);
    } else {
        gtk_window_set_default_size(window, DEFAULT_WIDTH, DEFAULT_HEIGHT);
        gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    }

    // Raised before the facility moves anything, so that check() does not record the restore's own
    // changes. It stays up after this function returns, until check() finds the window settled or
    // the deadline passed.
    m_restoring = true;
    GtkRestorable restorable(*this, window, m_positions);
    m_facility->restore(MAIN_WINDOW_LABEL, restorable);
    // Tells check() whether to wait for the maximised state or just for the window to be mapped.
    for (const auto& [label, record] : m_facility->table())
        if (label == MAIN_WINDOW_LABEL)
            m_maximize_planned = record.maximized;
    // Taken before the timer starts, so the deadline has passed by the time the timer fires and
    // that check ends the restore even if the window never settled.
    m_restore_deadline = std::chrono::steady_clock::now() + RESTORE_SETTLE_LIMIT;
    m_restore_timer = g_timeout_add(
        static_cast<guint>(RESTORE_SETTLE_LIMIT.count()),
        +[](gpointer data) -> gboolean {
            auto* self = static_cast<GeometryKeeper*>(data);
            // Cleared first because returning G_SOURCE_REMOVE drops this source; otherwise check()
            // would remove it by its id as well.
            self->m_restore_timer = 0;
            self->check();
            return G_SOURCE_REMOVE;
        },
        this);

    g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), this);
    g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), this);
    g_signal_connect(window, "map-event", G_CALLBACK(on_map), this);
    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), this);
    g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), this);
}

// Coalesces bursts: while one idle check is pending, further events add nothing. The idle source
// runs at a lower priority than GDK's events.
void GeometryKeeper::schedule_check() {
    if (m_check_source || !m_window)
        return;
    // After the events already queued: a maximise brings its configure and its state change in
    // one burst, and they are read together.
    m_check_source = g_idle_add(
        +[](gpointer data) -> gboolean {
            auto* self = static_cast<GeometryKeeper*>(data);
            self->m_check_source = 0;
            self->check();
            return G_SOURCE_REMOVE;
        },
        this);
}

// Runs from the idle source, the restore timer, or directly where the record must be current at
// once. A direct call cancels the pending idle check, as it does the same work.
void GeometryKeeper::check() {
    if (m_check_source) {
        g_source_remove(m_check_source);
        m_check_source = 0;
    }
    if (!m_window)
        return;
    const WindowSnapshot now = snapshot();
    if (m_restoring) {
        // The restore's own moves and resizes arrive as events after it returned: the guard
        // stays until the window is mapped in the state the record asked for.
        const bool settled = m_mapped && (!m_maximize_planned || now.maximized);
        // With a maximise planned, a mapped window that is not yet maximised keeps waiting, for up
        // to 2000 ms from placement.
        if (!settled && std::chrono::steady_clock::now() < m_restore_deadline)
            return;
        m_restoring = false;
        if (m_restore_timer) {
            g_source_remove(m_restore_timer);
            m_restore_timer = 0;
        }
        m_facility->end_restore();
        // The settled geometry becomes the baseline without being reported, so the first change
        // recorded is one made after the restore.
        m_seen = now;
        return;
    }
    // Going from 1000x800 to 1200x800 at the same place reports a resize alone. Moves are ignored
    // where positions are unknown, and m_changed runs once even if both changed.
    const bool resized = now.width != m_seen.width || now.height != m_seen.height;
    const bool moved = m_positions && (now.x != m_seen.x || now.y != m_seen.y);
    m_seen = now;
    if (resized)
        m_facility->on_resized(MAIN_WINDOW_LABEL, now.width, now.height, now.maximized,
                               now.minimized);
    if (moved)
        m_facility->on_moved(MAIN_WINDOW_LABEL, now.x, now.y, now.minimized);
    if ((resized || moved) && m_changed)
        m_changed();
}

gboolean GeometryKeeper::on_configure(GtkWidget*, GdkEvent*, gpointer data) {
    static_cast<GeometryKeeper*>(data)->schedule_check();
    return FALSE;
}

gboolean GeometryKeeper::on_window_state(GtkWidget*, GdkEvent*, gpointer data) {
    static_cast<GeometryKeeper*>(data)->schedule_check();
    return FALSE;
}

gboolean GeometryKeeper::on_map(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<GeometryKeeper*>(data);
    self->m_mapped = true;
    self->schedule_check();
    return FALSE;
}

// Records changes still waiting for the idle check before the close is reported. Returning FALSE
// lets the other delete handlers decide what happens to the window.
gboolean GeometryKeeper::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<GeometryKeeper*>(data);
    self->check();
    self->m_facility->on_close_requested(MAIN_WINDOW_LABEL, self->snapshot());
    return FALSE;
}

// The keeper can outlive the window. A null m_window makes later checks return early and leaves
// the saver thread without an answer.
void GeometryKeeper::on_destroy(GtkWidget*, gpointer data) {
    auto* self = static_cast<GeometryKeeper*>(data);
    self->m_window = nullptr;
    self->m_own_move = false;
    self->m_pointer_away = false;
    if (self->m_check_source) {
        g_source_remove(self->m_check_source);
        self->m_check_source = 0;
    }
    if (self->m_restore_timer) {
        g_source_remove(self->m_restore_timer);
        self->m_restore_timer = 0;
    }
}

// Follows a title-bar move to its end through the crossing events of the widget that held the
// pointer. Disconnecting first keeps repeated moves on one widget from stacking handlers.
void GeometryKeeper::own_move_started(GtkWidget* pointer_widget) {
    if (!m_window || !pointer_widget)
        return;
    m_own_move = true;
    m_pointer_away = false;
    g_signal_handlers_disconnect_by_func(pointer_widget,
                                         reinterpret_cast<gpointer>(on_pointer_crossing), this);
    g_signal_connect(pointer_widget, "enter-notify-event", G_CALLBACK(on_pointer_crossing), this);
    g_signal_connect(pointer_widget, "leave-notify-event", G_CALLBACK(on_pointer_crossing), this);
}

gboolean GeometryKeeper::on_pointer_crossing(GtkWidget* widget, GdkEventCrossing* event,
                                             gpointer data) {
    auto* self = static_cast<GeometryKeeper*>(data);
    if (!self->m_own_move)
        return FALSE;
    // The window manager holds the pointer for the whole move: it leaves the window when the move
    // starts and comes back when the button is released (as an ungrab where the manager grabs
    // the pointer itself rather than covering the screen).
    if (event->type == GDK_LEAVE_NOTIFY) {
        self->m_pointer_away = true;
        return FALSE;
    }
    // An enter event without an earlier leave does not end the move, unless it comes from a
    // released grab.
    if (!self->m_pointer_away && event->mode != GDK_CROSSING_UNGRAB)
        return FALSE;
    self->m_own_move = false;
    self->m_pointer_away = false;
    g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(on_pointer_crossing),
                                         self);
    // The final position is recorded before the queue is signalled, so a save started by that
    // signal can include it.
    self->check();
    self->m_queue->send(true);
    return FALSE;
}

// Call this from a thread other than the UI thread, which would otherwise wait for itself until
// the limit. Returns nullopt on a timeout or when the window is gone.
std::optional<LiveWindows> GeometryKeeper::gather_from_ui_thread(std::chrono::milliseconds limit) {
    struct Question {
        std::mutex mutex;
        std::condition_variable answered;
        bool done = false;
        std::optional<LiveWindows> answer;
        std::weak_ptr<GeometryKeeper> keeper;
    };
    // Shared between both threads: after a timeout the callback may still run and write its
    // answer, so the question cannot live on the waiter's stack.
    auto question = std::make_shared<Question>();
    question->keeper = weak_from_this();
    // Always through the main loop, never run on this thread: the toolkit belongs to the UI
    // thread even once its loop has stopped.
    GSource* source = g_idle_source_new();
    // Raised from the idle default so that the waiting thread is not held up behind ordinary idle
    // work.
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(
        source,
        +[](gpointer data) -> gboolean {
            auto& q = *static_cast<std::shared_ptr<Question>*>(data);
            std::optional<LiveWindows> answer;
            if (auto keeper = q->keeper.lock(); keeper && keeper->m_window) {
                keeper->check(); // moves not yet recorded are recorded before the refresh
                answer = LiveWindows{{std::string(MAIN_WINDOW_LABEL), keeper->snapshot()}};
            }
            {
                // Answer and flag change together under the lock. The waiter tests the flag, so an
                // answer given before it starts waiting is not missed.
                std::lock_guard lock(q->mutex);
                q->answer = std::move(answer);
                q->done = true;
            }
            q->answered.notify_all();
            return G_SOURCE_REMOVE;
        },
        new std::shared_ptr<Question>(question),
        +[](gpointer data) { delete static_cast<std::shared_ptr<Question>*>(data); });
    g_source_attach(source, nullptr);
    // The main context holds its own reference once the source is attached.
    g_source_unref(source);

    std::unique_lock lock(question->mutex);
    if (!question->answered.wait_for(lock, limit, [&] { return question->done; }))
        return std::nullopt;
    return std::move(question->answer);
}

// The saver thread owns its three shared pointers, which keeps the objects alive while it runs,
// since nothing joins it after the detach.
void start_geometry_saver(std::shared_ptr<GeometryKeeper> keeper,
                          std::shared_ptr<WindowStateFacility> facility,
                          std::shared_ptr<GeometrySaveQueue> queue) {
    std::thread saver(
        [keeper = std::move(keeper), facility = std::move(facility), queue = std::move(queue)] {
            run_geometry_saver(*queue, [&] {
                // The window's state first, the table's lock only afterwards: the UI thread's own
                // handlers take that lock, and it must never wait on us while we wait on it.
                std::optional<LiveWindows> live =
                    keeper->gather_from_ui_thread(std::chrono::milliseconds(2000));
                if (!live)
                    return; // no answer, or the window is gone: the exit save writes the last state
                (void)facility->save(*live);
            });
        });
    saver.detach();
}

} // namespace lumadoc::host::gtk
