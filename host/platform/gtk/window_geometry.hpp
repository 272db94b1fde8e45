#pragma once

// The main window's remembered geometry on GTK: monitors in physical pixels, the start-up
// geometry, the window's moves and resizes turned into record keeping and save requests, and the
// geometry saver thread with its way of asking the UI thread for the window's state.

#include "host/app/geometry_saver.hpp"
#include "host/app/window_state_facility.hpp"

#include <gtk/gtk.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace lumadoc::host::gtk {

// The display's monitors, full rectangles in physical pixels; nothing when there are none.
std::optional<std::vector<MonitorArea>> display_monitors(GdkDisplay* display);

// False where the desktop never says where a window stands (Wayland).
bool display_gives_positions(GdkDisplay* display);

// The start-up reader: the main window's remembered geometry in logical pixels, or nothing.
std::optional<StartupGeometry> read_startup_geometry(const std::filesystem::path& file,
                                                     GdkDisplay* display);

// Follows the main window: places it before it is first shown, turns its configure and state
// events into the facility's record keeping (after the restore's own changes have arrived), and
// answers the geometry saver thread's questions on the UI thread.
class GeometryKeeper final : public std::enable_shared_from_this<GeometryKeeper> {
public:
    // `changed` runs on the UI thread after every move or resize of the window.
    GeometryKeeper(std::shared_ptr<WindowStateFacility> facility,
                   std::shared_ptr<GeometrySaveQueue> queue, std::function<void()> changed);
    ~GeometryKeeper();
    GeometryKeeper(const GeometryKeeper&) = delete;
    GeometryKeeper& operator=(const GeometryKeeper&) = delete;

    // Before the window is first shown: builds it at `startup` (default size, centred, without
    // one), applies the facility's record and starts following the window.
    void place_and_follow(GtkWindow* window, const std::optional<StartupGeometry>& startup);

    // A window-manager move that our own title bar started: its end is learnt from the pointer
    // coming back to the window when the manager lets go of it, and saved at once.
    void own_move_started(GtkWidget* pointer_widget);

    // From another thread: the main window's state, asked of the UI thread and waited for up to
    // `limit`. Nothing when it does not answer in time or the window is gone.
    std::optional<LiveWindows> gather_from_ui_thread(std::chrono::milliseconds limit);

    // The window's state now, physical pixels; UI thread only.
    WindowSnapshot snapshot() const;

private:
    static gboolean on_configure(GtkWidget*, GdkEvent*, gpointer data);
    static gboolean on_window_state(GtkWidget*, GdkEvent*, gpointer data);
    static gboolean on_map(GtkWidget*, GdkEvent*, gpointer data);
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data);
    static void on_destroy(GtkWidget*, gpointer data);
    static gboolean on_pointer_crossing(GtkWidget*, GdkEventCrossing* event, gpointer data);
    void schedule_check();
    // Looks at the window after a burst of events: ends the restore once its effects are in,
    // then reports moves and resizes against the last state seen.
    void check();

    std::shared_ptr<WindowStateFacility> m_facility;
    std::shared_ptr<GeometrySaveQueue> m_queue;
    std::function<void()> m_changed;
    GtkWindow* m_window = nullptr; // cleared when the window is destroyed
    bool m_positions = true;
    bool m_restoring = false;
    bool m_maximize_planned = false;
    bool m_mapped = false;
    std::chrono::steady_clock::time_point m_restore_deadline{};
    guint m_check_source = 0;
    guint m_restore_timer = 0;
    WindowSnapshot m_seen{};
    bool m_own_move = false;
    bool m_pointer_away = false;
};

// Starts the detached geometry saver thread; throws std::system_error when it cannot start.
// The thread ends with the process.
void start_geometry_saver(std::shared_ptr<GeometryKeeper> keeper,
                          std::shared_ptr<WindowStateFacility> facility,
                          std::shared_ptr<GeometrySaveQueue> queue);

} // namespace lumadoc::host::gtk
