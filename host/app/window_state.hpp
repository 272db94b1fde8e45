#pragma once

// The remembered geometry of the window: the window-state table kept in `.window-state.json`
// (one record per window label), read strictly for the table and leniently for the start-up
// geometry, and the start-up geometry checked against the monitors and turned into logical
// pixels. No toolkit here: the window and its monitors come in as plain values.

#include "host/app/config.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumadoc::host {

// Sizes are the inner size in the normal state and positions the outer frame's corner, in
// physical pixels; `prev_x`/`prev_y` are where the window stood before its latest move.
struct WindowStateRecord {
    uint32_t width = 0;
    uint32_t height = 0;
    int32_t x = 0;
    int32_t y = 0;
    int32_t prev_x = 0;
    int32_t prev_y = 0;
    bool maximized = false;
    bool visible = true;
    bool decorated = true;
    bool fullscreen = false;

    bool operator==(const WindowStateRecord&) const = default;
    // A record equal to the default one counts as no record.
    bool is_default() const { return *this == WindowStateRecord{}; }
};

// Label and record, in the table's own order.
using WindowStateTable = std::vector<std::pair<std::string, WindowStateRecord>>;

inline constexpr const char* WINDOW_STATE_FILE = ".window-state.json";

// The table as the file holds it, or an empty table unless every record has all ten keys with
// values of their types (unknown keys are skipped; a repeated key makes the file unusable).
WindowStateTable parse_window_state_table(std::string_view text);

// The whole file: two-space indentation, "key": value on their own lines, "{}" when empty, no
// newline at the end.
std::string serialize_window_state_table(const WindowStateTable& table);

// The start-up reader's view of one record.
struct SavedGeometry {
    uint32_t width = 0;
    uint32_t height = 0;
    int32_t x = 0;
    int32_t y = 0;
    int32_t prev_x = 0;
    int32_t prev_y = 0;
    bool maximized = false;
};

// The record of `label` read leniently (missing keys are 0 or false, unknown keys skipped), or
// nothing when the file is not an object of readable records, has anything after the object,
// repeats a key in one object, lacks the label, or records a width or height of 0.
std::optional<SavedGeometry> read_saved_geometry(std::string_view text,
                                                 std::string_view label = MAIN_WINDOW_LABEL);

// A monitor's full rectangle in physical pixels and its scale factor (DPI / 96).
struct MonitorArea {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    double scale = 1.0;
};

// Where and how large the window is built, in logical pixels.
struct StartupGeometry {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool maximized = false;
};

// The saved rectangle (the place before maximising when maximised) if it overlaps some
// monitor's full rectangle, converted with the scale factor of the monitor under its top-left
// corner (1.0 when none is, or when that factor is not a finite number above 0).
std::optional<StartupGeometry> startup_geometry(const SavedGeometry& saved,
                                                const std::vector<MonitorArea>& monitors);

// What the window says of itself: state, inner size and outer position, physical pixels.
struct WindowSnapshot {
    bool maximized = false;
    bool minimized = false;
    uint32_t width = 0;
    uint32_t height = 0;
    int32_t x = 0;
    int32_t y = 0;
    // Some desktops (Wayland) never tell a window where it stands: x and y mean nothing then.
    bool position_known = true;
};

// Brings a record up to date from its window: the maximised flag always; size (when both sides
// are above 0) and position (when known) only in the normal state. prev_x/prev_y and the
// unmaintained flags stay.
void refresh_record(WindowStateRecord& record, const WindowSnapshot& window);

// A resize to a new inner size: ignored under the restore guard and while maximised or
// minimised.
void record_resize(WindowStateRecord& record, uint32_t width, uint32_t height, bool restoring,
                   bool maximized, bool minimized);

// A move of the outer frame: ignored under the restore guard and while minimised; otherwise the
// old place becomes prev_x/prev_y.
void record_move(WindowStateRecord& record, int32_t x, int32_t y, bool restoring, bool minimized);

// What restoring a window does with its record.
struct RestorePlan {
    bool move = false; // move the outer frame to (x, y)
    int32_t x = 0;
    int32_t y = 0;
    uint32_t width = 0; // then set this inner size
    uint32_t height = 0;
    bool maximize = false;
};

// The record's place is used when one of its rectangle's corners lies on a monitor (left and top
// edges included, right and bottom excluded): the place before maximising when maximised.
RestorePlan plan_restore(const WindowStateRecord& record, const std::vector<MonitorArea>& monitors);

// A record made from a window that had none.
WindowStateRecord record_from_window(const WindowSnapshot& window);

// 32-bit sums that stop at the limits instead of wrapping.
int32_t saturating_add(int32_t a, int64_t b);

} // namespace lumadoc::host
