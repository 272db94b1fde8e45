#pragma once

// The window-state table in memory, behind one lock: loaded from `.window-state.json`, kept
// current from the windows' moves, resizes and closes, applied to a window right after it is
// built, and written back whole. The windows come in through a small interface, so the rules can
// be driven without a display.

#include "host/app/window_state.hpp"
#include "host/common/result.hpp"

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumadoc::host {

// What restoring needs of a live window, on the UI thread. Physical pixels throughout.
class RestorableWindow {
public:
    virtual ~RestorableWindow() = default;
    virtual WindowSnapshot snapshot() const = 0;
    virtual std::vector<MonitorArea> monitors() const = 0;
    virtual void move_outer(int32_t x, int32_t y) = 0;
    virtual void set_inner_size(uint32_t width, uint32_t height) = 0;
    virtual void maximize() = 0;
};

// The current state of the windows that exist, by label, gathered before a save takes the lock.
using LiveWindows = std::vector<std::pair<std::string, WindowSnapshot>>;

class WindowStateFacility {
public:
    // `file` is the table's file; an empty path means there is no folder to keep it in: nothing
    // is loaded and every save fails.
    explicit WindowStateFacility(std::filesystem::path file) : m_file(std::move(file)) {}

    // Reads the file strictly; anything unreadable leaves the table empty.
    void load();

    // Applies the label's record to a freshly built window, or makes a record from the window
    // when there is none. Holds the restore guard until `end_restore`: on a desktop where the
    // window's changes arrive later as events, the caller ends it once they have.
    void restore(std::string_view label, RestorableWindow& window);
    void end_restore();
    bool restoring() const;

    // Record keeping from the window's events; nothing happens for a label without a record.
    void on_resized(std::string_view label, uint32_t width, uint32_t height, bool maximized,
                    bool minimized);
    void on_moved(std::string_view label, int32_t x, int32_t y, bool minimized);
    void on_close_requested(std::string_view label, const WindowSnapshot& window);

    // Refreshes the records of the windows in `live` and writes the whole table. The windows'
    // state must be gathered before the call: the lock is held from the first update to the end
    // of the write, and never while waiting for anyone else.
    Result<void> save(const LiveWindows& live);

    WindowStateTable table() const;

private:
    WindowStateRecord* find(std::string_view label);

    std::filesystem::path m_file;
    mutable std::mutex m_mutex;
    WindowStateTable m_table;
    bool m_restoring = false;
};

} // namespace lumadoc::host
