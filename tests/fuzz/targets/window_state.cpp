// The window-state table (.window-state.json): the strict table reader and its writer (which
// must round-trip), the lenient start-up reader, and what the host does with a record: checked
// against monitors, restored, moved, resized.
// Input: the file's text, optionally followed by a NUL byte and binary values for the monitors
// and the window events.

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "host/app/window_state.hpp"

using namespace lumadoc;

namespace {

std::vector<host::MonitorArea> monitors_from(fuzz::InputReader& in) {
    std::vector<host::MonitorArea> monitors;
    size_t count = in.u8() % 4;
    for (size_t i = 0; i < count; ++i) {
        host::MonitorArea m;
        m.x = in.i32();
        m.y = in.i32();
        m.width = in.i32();
        m.height = in.i32();
        uint8_t scale = in.u8();
        // Scale factors the toolkit gives, plus the odd ones a broken driver might.
        m.scale = scale == 0xFF ? std::nan("") : scale == 0xFE ? 0.0 : scale / 16.0;
        monitors.push_back(m);
    }
    return monitors;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input = fuzz::as_text({data, size});
    size_t nul = input.find('\0');
    std::string_view text = input.substr(0, nul);
    fuzz::InputReader in(nul == std::string_view::npos
                             ? std::span<const uint8_t>()
                             : std::span<const uint8_t>(data + nul + 1, size - nul - 1));
    auto monitors = monitors_from(in);

    host::WindowStateTable table = host::parse_window_state_table(text);
    std::string written = host::serialize_window_state_table(table);
    fuzz::check(host::parse_window_state_table(written) == table,
                "a written window-state table reads back different records");

    auto saved = host::read_saved_geometry(text);
    if (saved) {
        fuzz::check(saved->width > 0 && saved->height > 0, "saved geometry with an empty side");
        auto startup = host::startup_geometry(*saved, monitors);
        if (startup) {
            fuzz::check(std::isfinite(startup->x) && std::isfinite(startup->y) &&
                            std::isfinite(startup->width) && std::isfinite(startup->height),
                        "start-up geometry that is not a number");
        }
    }
    for (auto& [label, record] : table) {
        (void)host::read_saved_geometry(text, label);
        (void)host::plan_restore(record, monitors);
        host::WindowSnapshot window;
        window.maximized = in.u8() & 1;
        window.minimized = in.u8() & 1;
        window.width = in.u32();
        window.height = in.u32();
        window.x = in.i32();
        window.y = in.i32();
        window.position_known = in.u8() & 1;
        host::refresh_record(record, window);
        host::record_move(record, in.i32(), in.i32(), false, window.minimized);
        host::record_resize(record, in.u32(), in.u32(), false, window.maximized, window.minimized);
        (void)host::plan_restore(record, monitors);
        (void)host::record_from_window(window);
    }
    (void)host::saturating_add(static_cast<int32_t>(in.u32()), static_cast<int64_t>(in.u64()));
    return 0;
}
