/*
 * Reads and writes the JSON table of window records, keyed by window label, and decides how a
 * window is placed from such a record. Parsing is strict about repeated keys and value ranges, and
 * one bad record rejects the whole text. The update functions keep the last normal size and the
 * previous position while a window is maximized, and the two placement functions compare that
 * position with the current monitors. Edge sums go through saturating_add, so extreme stored
 * values cannot wrap around.
 */
#include "host/app/window_state.hpp"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <set>

namespace lumadoc::host {
namespace {

using ordered_json = nlohmann::ordered_json;

// Parses JSON text and tells whether any object repeats one of its keys; nlohmann keeps the
// last value of a repeated key silently, which would hide a broken file.
std::optional<ordered_json> parse_without_repeated_keys(std::string_view text) {
    // One key set per object still open, innermost last. The same key in two different objects is
    // therefore not a repeat.
    std::vector<std::set<std::string>> keys;
    bool repeated = false;
    auto callback = [&](int, ordered_json::parse_event_t event, ordered_json& parsed) {
        switch (event) {
        case ordered_json::parse_event_t::object_start:
            keys.emplace_back();
            break;
        case ordered_json::parse_event_t::object_end:
            if (!keys.empty()) {
                keys.pop_back();
            }
            break;
        case ordered_json::parse_event_t::key:
            if (!keys.empty() && !keys.back().insert(parsed.get<std::string>()).second) {
                repeated = true;
            }
            break;
        default:
            break;
        }
        // Returning true keeps the parsed value; false would drop it from the result.
        return true;
    };
    // Anything after the value, other than white space, fails the parse.
    ordered_json value = ordered_json::parse(text.begin(), text.end(), callback, false);
    // With exceptions turned off, a syntax error shows up as a discarded value.
    if (value.is_discarded() || repeated) {
        return std::nullopt;
    }
    return value;
}

// Accepts only JSON integers that fit T and leaves `out` untouched otherwise; 800.0 is refused as
// a floating-point number. The unsigned case comes first because is_number_integer() is also true
// for unsigned values, and one above the int64_t range would be misread there.
template <class T> bool read_integer(const ordered_json& v, T& out) {
    if (v.is_number_unsigned()) {
        uint64_t n = v.get<uint64_t>();
        if (n > static_cast<uint64_t>(std::numeric_limits<T>::max())) {
            return false;
        }
        out = static_cast<T>(n);
        return true;
    }
    if (v.is_number_integer()) {
        int64_t n = v.get<int64_t>();
        // For an unsigned T the minimum is 0, so negative numbers fail here.
        if (n < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
            n > static_cast<int64_t>(std::numeric_limits<T>::max())) {
            return false;
        }
        out = static_cast<T>(n);
        return true;
    }
    return false;
}

bool read_bool(const ordered_json& v, bool& out) {
    if (!v.is_boolean()) {
        return false;
    }
    out = v.get<bool>();
    return true;
}

// Reads the keys of a record that are present; `seen` counts the ten known keys found.
bool read_record(const ordered_json& object, WindowStateRecord& r, int& seen) {
    seen = 0;
    for (const auto& [key, v] : object.items()) {
        bool ok = true;
        if (key == "width") {
            ok = read_integer(v, r.width);
        } else if (key == "height") {
            ok = read_integer(v, r.height);
        } else if (key == "x") {
            ok = read_integer(v, r.x);
        } else if (key == "y") {
            ok = read_integer(v, r.y);
        } else if (key == "prev_x") {
            ok = read_integer(v, r.prev_x);
        } else if (key == "prev_y") {
            ok = read_integer(v, r.prev_y);
        } else if (key == "maximized") {
            ok = read_bool(v, r.maximized);
        } else if (key == "visible") {
            ok = read_bool(v, r.visible);
        } else if (key == "decorated") {
            ok = read_bool(v, r.decorated);
        } else if (key == "fullscreen") {
            ok = read_bool(v, r.fullscreen);
        } else {
            continue; // unknown keys are skipped
        }
        if (!ok) {
            // Stops at the first bad value, leaving the record partly filled; callers discard it.
            return false;
        }
        ++seen;
    }
    return true;
}

} // namespace

int32_t saturating_add(int32_t a, int64_t b) {
    // Compared before adding: a + b itself overflows 64 bits for b near either end.
    constexpr int64_t MAX = std::numeric_limits<int32_t>::max();
    constexpr int64_t MIN = std::numeric_limits<int32_t>::min();
    // MAX - a cannot overflow, as both are in 32-bit range. With a = 2147483000 the room left is
    // 647, so adding 1920 gives 2147483647.
    if (b > MAX - a) {
        return std::numeric_limits<int32_t>::max();
    }
    if (b < MIN - a) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(a + b);
}

// All or nothing: malformed text, a member that is not an object or an incomplete record yields an
// empty table. Entries keep the order they have in the text.
WindowStateTable parse_window_state_table(std::string_view text) {
    auto value = parse_without_repeated_keys(text);
    if (!value || !value->is_object()) {
        return {};
    }
    WindowStateTable table;
    for (const auto& [label, record] : value->items()) {
        WindowStateRecord r;
        int seen = 0;
        // Repeated keys were refused above, so a count of ten means that all known keys are
        // present.
        if (!record.is_object() || !read_record(record, r, seen) || seen != 10) {
            return {};
        }
        table.emplace_back(label, r);
    }
    return table;
}

// The keys written here must match those in read_record, all ten of them, or
// parse_window_state_table would reject the output.
std::string serialize_window_state_table(const WindowStateTable& table) {
    ordered_json root = ordered_json::object();
    for (const auto& [label, r] : table) {
        ordered_json record = ordered_json::object();
        record["width"] = r.width;
        record["height"] = r.height;
        record["x"] = r.x;
        record["y"] = r.y;
        record["prev_x"] = r.prev_x;
        record["prev_y"] = r.prev_y;
        record["maximized"] = r.maximized;
        record["visible"] = r.visible;
        record["decorated"] = r.decorated;
        record["fullscreen"] = r.fullscreen;
        root[label] = std::move(record);
    }
    return root.dump(2);
}

// More lenient than parse_window_state_table: a record may lack keys, which then keep the defaults
// of WindowStateRecord. A zero width or height counts as no saved geometry.
std::optional<SavedGeometry> read_saved_geometry(std::string_view text, std::string_view label) {
    auto value = parse_without_repeated_keys(text);
    if (!value || !value->is_object()) {
        return std::nullopt;
    }
    std::optional<SavedGeometry> found;
    for (const auto& [name, record] : value->items()) {
        WindowStateRecord r;
        int seen = 0;
        // Every member must be readable, not only the one asked for.
        if (!record.is_object() || !read_record(record, r, seen)) {
            return std::nullopt;
        }
        if (name == label) {
            found = SavedGeometry{r.width, r.height, r.x, r.y, r.prev_x, r.prev_y, r.maximized};
        }
    }
    if (!found || found->width == 0 || found->height == 0) {
        return std::nullopt;
    }
    return found;
}

// Gives nothing when the saved rectangle overlaps no monitor, as after a screen was unplugged;
// otherwise converts the saved pixels to scaled units.
std::optional<StartupGeometry> startup_geometry(const SavedGeometry& saved,
                                                const std::vector<MonitorArea>& monitors) {
    // While maximized, x and y may hold the maximized position, so the one before it is used.
    const int32_t left = saved.maximized ? saved.prev_x : saved.x;
    const int32_t top = saved.maximized ? saved.prev_y : saved.y;
    const int64_t width = saved.width;
    const int64_t height = saved.height;
    bool overlaps = false;
    for (const auto& m : monitors) {
        // The comparisons are strict, so touching edges do not count: a window at -800 with width
        // 800 ends at 0 and does not overlap a monitor starting at 0.
        if (saturating_add(top, height) > m.y && saturating_add(left, width) > m.x &&
            left < saturating_add(m.x, m.width) && top < saturating_add(m.y, m.height)) {
            overlaps = true;
            break;
        }
    }
    if (!overlaps) {
        return std::nullopt;
    }
    // The scale is that of the first monitor containing the top-left corner. It stays 1.0 when the
    // window overlaps a monitor but that corner lies outside them all.
    double scale = 1.0;
    for (const auto& m : monitors) {
        if (left >= m.x && left < saturating_add(m.x, m.width) && top >= m.y &&
            top < saturating_add(m.y, m.height)) {
            scale = m.scale;
            break;
        }
    }
    // Guards the divisions below against a zero, negative or non-finite scale.
    if (!std::isfinite(scale) || scale <= 0) {
        scale = 1.0;
    }
    // At scale 1.5, a left edge of 300 becomes 200 and a width of 1200 becomes 800.
    return StartupGeometry{left / scale, top / scale, static_cast<double>(width) / scale,
                           static_cast<double>(height) / scale, saved.maximized};
}

void refresh_record(WindowStateRecord& record, const WindowSnapshot& window) {
    record.maximized = window.maximized;
    // The flag above is updated in any case, but the bounds of a maximized or minimized window
    // would overwrite the normal ones to return to.
    if (window.maximized || window.minimized) {
        return;
    }
    if (window.width > 0 && window.height > 0) {
        record.width = window.width;
        record.height = window.height;
    }
    if (window.position_known) {
        record.x = window.x;
        record.y = window.y;
    }
}

void record_resize(WindowStateRecord& record, uint32_t width, uint32_t height, bool restoring,
                   bool maximized, bool minimized) {
    // Sizes seen while restoring, maximized or minimized are not the user's normal size, so the
    // stored one stays.
    if (restoring || maximized || minimized) {
        return;
    }
    record.width = width;
    record.height = height;
}

// Unlike record_resize, this has no check for maximized. If maximizing moves a window from (100,
// 80) to (0, 0), the old position lands in prev_x and prev_y, where startup_geometry and
// plan_restore look for it.
void record_move(WindowStateRecord& record, int32_t x, int32_t y, bool restoring, bool minimized) {
    if (restoring || minimized) {
        return;
    }
    // The old position must be copied before x and y are overwritten.
    record.prev_x = record.x;
    record.prev_y = record.y;
    record.x = x;
    record.y = y;
}

// Plans a move only if a corner of the recorded rectangle lies on a current monitor; size and
// maximized state are planned regardless.
RestorePlan plan_restore(const WindowStateRecord& record,
                         const std::vector<MonitorArea>& monitors) {
    RestorePlan plan;
    const int32_t right = saturating_add(record.x, record.width);
    const int32_t bottom = saturating_add(record.y, record.height);
    const std::pair<int32_t, int32_t> corners[] = {
        {record.x, record.y}, {right, record.y}, {record.x, bottom}, {right, bottom}};
    for (const auto& m : monitors) {
        for (const auto& [cx, cy] : corners) {
            if (cx >= m.x && cx < saturating_add(m.x, m.width) && cy >= m.y &&
                cy < saturating_add(m.y, m.height)) {
                plan.move = true;
            }
        }
    }
    if (plan.move) {
        // The corner test used x and y, but a maximized window is sent to its earlier position, so
        // that un-maximizing can bring it back there.
        plan.x = record.maximized ? record.prev_x : record.x;
        plan.y = record.maximized ? record.prev_y : record.y;
    }
    plan.width = record.width;
    plan.height = record.height;
    plan.maximize = record.maximized;
    return plan;
}

// Starts a record from a live window. Fields not set here, such as the previous position and the
// visible flag, keep the defaults of WindowStateRecord.
WindowStateRecord record_from_window(const WindowSnapshot& window) {
    WindowStateRecord r;
    r.width = window.width;
    r.height = window.height;
    r.x = window.x;
    r.y = window.y;
    r.maximized = window.maximized;
    return r;
}

} // namespace lumadoc::host
