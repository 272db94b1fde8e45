/*
 * Keeps one record per window label in step with the live windows: loading replaces the table,
 * restoring applies or creates a record, events edit it, and saving refreshes it and writes it
 * out. The rules for a single record come from the window_state functions; the code here adds the
 * lookup by label, the lock and the restore guard. Restoring raises the guard, and resizes and
 * moves leave the records alone until end_restore lowers it.
 */
#include "host/app/window_state_facility.hpp"

#include "host/common/state_file.hpp"

namespace lumadoc::host {

void WindowStateFacility::load() {
    if (m_file.empty()) {
        return;
    }
    // Reading and parsing happen before the lock is taken, so the disk does not hold up event
    // handlers.
    std::optional<std::string> text = read_state_file(m_file);
    WindowStateTable table = text ? parse_window_state_table(*text) : WindowStateTable{};
    std::lock_guard lock(m_mutex);
    m_table = std::move(table);
}

// The caller must hold m_mutex. The pointer is good only while the lock is held and the table does
// not grow, since emplace_back may move the records.
WindowStateRecord* WindowStateFacility::find(std::string_view label) {
    for (auto& [name, record] : m_table) {
        if (name == label) {
            return &record;
        }
    }
    return nullptr;
}

void WindowStateFacility::restore(std::string_view label, RestorableWindow& window) {
    std::optional<WindowStateRecord> record;
    {
        std::lock_guard lock(m_mutex);
        m_restoring = true;
        if (WindowStateRecord* found = find(label); found && !found->is_default()) {
            record = *found;
        }
    }
    if (!record) {
        WindowStateRecord made = record_from_window(window.snapshot());
        std::lock_guard lock(m_mutex);
        // Looked up again because the lock was free while the window was asked; a default-valued
        // record is overwritten in place instead of getting a second entry.
        if (WindowStateRecord* found = find(label)) {
            *found = made;
        } else {
            m_table.emplace_back(std::string(label), made);
        }
        return;
    }
    // The window calls are made without the lock: a toolkit may answer them with events whose
    // handlers take it.
    RestorePlan plan = plan_restore(*record, window.monitors());
    if (plan.move) {
        window.move_outer(plan.x, plan.y);
    }
    // Maximising comes last, so the move and the size apply to the normal state.
    window.set_inner_size(plan.width, plan.height);
    if (plan.maximize) {
        window.maximize();
    }
}

void WindowStateFacility::end_restore() {
    std::lock_guard lock(m_mutex);
    m_restoring = false;
}

bool WindowStateFacility::restoring() const {
    std::lock_guard lock(m_mutex);
    return m_restoring;
}

void WindowStateFacility::on_resized(std::string_view label, uint32_t width, uint32_t height,
                                     bool maximized, bool minimized) {
    std::lock_guard lock(m_mutex);
    if (WindowStateRecord* record = find(label)) {
        record_resize(*record, width, height, m_restoring, maximized, minimized);
    }
}

void WindowStateFacility::on_moved(std::string_view label, int32_t x, int32_t y, bool minimized) {
    std::lock_guard lock(m_mutex);
    if (WindowStateRecord* record = find(label)) {
        record_move(*record, x, y, m_restoring, minimized);
    }
}

void WindowStateFacility::on_close_requested(std::string_view label, const WindowSnapshot& window) {
    std::lock_guard lock(m_mutex);
    if (WindowStateRecord* record = find(label)) {
        refresh_record(*record, window);
    }
}

Result<void> WindowStateFacility::save(const LiveWindows& live) {
    std::lock_guard lock(m_mutex);
    for (const auto& [label, snapshot] : live) {
        if (WindowStateRecord* record = find(label)) {
            refresh_record(*record, snapshot);
        }
    }
    if (m_file.empty()) {
        return make_error("no application data folder");
    }
    return save_state_file(m_file, serialize_window_state_table(m_table));
}

WindowStateTable WindowStateFacility::table() const {
    std::lock_guard lock(m_mutex);
    return m_table;
}

} // namespace lumadoc::host
