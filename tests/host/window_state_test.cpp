/*
 * Checks the window state rules without files or a live window. Text goes through two readers: a
 * strict one for the whole table, and a lenient one that takes the size and place of the main
 * window and is followed by a check against the monitors and a conversion to logical pixels. The
 * remaining tests cover how events and snapshots change a record, how a record becomes a restore
 * plan, and the saturating addition at its limits.
 */
#include "host/app/window_state.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace lumadoc::host {
namespace {

// A record with all its keys, used for both readers. It ends in the closing brace, so a case can
// cut the last character and append another key.
const char* const FULL_RECORD = R"({"width": 1500, "height": 1200, "x": 10, "y": 20, "prev_x": 5,
  "prev_y": 6, "maximized": false, "visible": true, "decorated": true, "fullscreen": false})";

// Joins text without checking it, so a case can also pass a broken record.
std::string with_main(const std::string& record) {
    return "{\"main\": " + record + "}";
}

TEST(WindowStateFile, WritesTheExactLayoutAndReadsItBack) {
    WindowStateTable table;
    EXPECT_EQ(serialize_window_state_table(table), "{}");
    WindowStateRecord main{1000, 800, -20, 30, 1, 2, true, true, true, false};
    WindowStateRecord other{640, 480, 0, 0, 0, 0, false, false, false, true};
    // "other" comes before "main", so sorting the labels would change both the text and the table
    // read back.
    table = {{"other", other}, {"main", main}};
    const std::string text = serialize_window_state_table(table);
    EXPECT_EQ(text, "{\n"
                    "  \"other\": {\n"
                    "    \"width\": 640,\n"
                    "    \"height\": 480,\n"
                    "    \"x\": 0,\n"
                    "    \"y\": 0,\n"
                    "    \"prev_x\": 0,\n"
                    "    \"prev_y\": 0,\n"
                    "    \"maximized\": false,\n"
                    "    \"visible\": false,\n"
                    "    \"decorated\": false,\n"
                    "    \"fullscreen\": true\n"
                    "  },\n"
                    "  \"main\": {\n"
                    "    \"width\": 1000,\n"
                    "    \"height\": 800,\n"
                    "    \"x\": -20,\n"
                    "    \"y\": 30,\n"
                    "    \"prev_x\": 1,\n"
                    "    \"prev_y\": 2,\n"
                    "    \"maximized\": true,\n"
                    "    \"visible\": true,\n"
                    "    \"decorated\": true,\n"
                    "    \"fullscreen\": false\n"
                    "  }\n"
                    "}");
    // A record of another label, and the table's order, survive a round trip.
    EXPECT_EQ(parse_window_state_table(text), table);
}

// Reading is all or nothing in these cases: a missing key, a wrong type, a repeated key or text
// after the object leaves no records. An unknown key is the exception and is skipped, even with
// nested values. The numbers sit one step outside their types: 4294967296 is one above the largest
// uint32_t, and -2147483649 one below the smallest int32_t.
TEST(WindowStateFile, TheTableIsReadStrictly) {
    struct Case {
        const char* name;
        std::string text;
        // Zero stands both for a valid empty table and for refused text, as the reader returns a
        // table either way.
        size_t records;
    };
    const std::string full = FULL_RECORD;
    const Case cases[] = {
        {"complete", with_main(full), 1},
        {"unknown key skipped",
         with_main(full.substr(0, full.size() - 1) + ", \"extra\": [1, {\"a\": 2}]}"), 1},
        {"empty object", "{}", 0},
        {"missing prev_x and prev_y",
         with_main(R"({"width": 1, "height": 1, "x": 0, "y": 0, "maximized": false,
                      "visible": true, "decorated": true, "fullscreen": false})"),
         0},
        {"width out of range", with_main(R"({"width": 4294967296, "height": 1, "x": 0, "y": 0,
            "prev_x": 0, "prev_y": 0, "maximized": false, "visible": true, "decorated": true,
            "fullscreen": false})"),
         0},
        {"x out of range", with_main(R"({"width": 1, "height": 1, "x": -2147483649, "y": 0,
            "prev_x": 0, "prev_y": 0, "maximized": false, "visible": true, "decorated": true,
            "fullscreen": false})"),
         0},
        {"boolean as number", with_main(R"({"width": 1, "height": 1, "x": 0, "y": 0,
            "prev_x": 0, "prev_y": 0, "maximized": 0, "visible": true, "decorated": true,
            "fullscreen": false})"),
         0},
        {"repeated key", with_main(full.substr(0, full.size() - 1) + ", \"x\": 3}"), 0},
        {"record not an object", "{\"main\": [1]}", 0},
        {"not an object", "[]", 0},
        {"trailing data", with_main(full) + " x", 0},
        {"not JSON", "{\"main\": ", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_window_state_table(c.text).size(), c.records) << c.name;
    }
}

// Missing keys are allowed here, unlike in the strict reader, but width and height must end up
// above zero. Leniency stops at the text as a whole: a repeated key or a wrong type in another
// label's record makes the main one unusable too.
TEST(SavedGeometryReader, ReadsTheMainRecordLeniently) {
    struct Case {
        const char* name;
        std::string text;
        bool usable;
        // Compared only when the case is usable; the refused cases leave it at its defaults.
        SavedGeometry expect;
    };
    const Case cases[] = {
        {"complete", with_main(FULL_RECORD), true, {1500, 1200, 10, 20, 5, 6, false}},
        {"missing keys are 0 or false", with_main(R"({"width": 300, "height": 200, "q": 1})"),
         true, {300, 200, 0, 0, 0, 0, false}},
        {"width 0", with_main(R"({"width": 0, "height": 200})"), false, {}},
        {"height missing", with_main(R"({"width": 300})"), false, {}},
        {"no main record", R"({"other": {"width": 300, "height": 200}})", false, {}},
        {"repeated key", with_main(R"({"width": 300, "height": 200, "width": 10})"), false, {}},
        {"repeated key in another record",
         R"({"main": {"width": 300, "height": 200}, "b": {"x": 1, "x": 2}})", false, {}},
        {"unreadable other record",
         R"({"main": {"width": 300, "height": 200}, "b": {"x": "left"}})", false, {}},
        {"trailing data", with_main(R"({"width": 300, "height": 200})") + "{}", false, {}},
        {"white space after the object", with_main(R"({"width": 300, "height": 200})") + " \n",
         true, {300, 200, 0, 0, 0, 0, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto saved = read_saved_geometry(c.text);
        // This must stop the case on a mismatch, because the fields below are compared only if a
        // value came back.
        ASSERT_EQ(saved.has_value(), c.usable);
        if (saved) {
            EXPECT_EQ(saved->width, c.expect.width);
            EXPECT_EQ(saved->height, c.expect.height);
            EXPECT_EQ(saved->x, c.expect.x);
            EXPECT_EQ(saved->y, c.expect.y);
            EXPECT_EQ(saved->prev_x, c.expect.prev_x);
            EXPECT_EQ(saved->prev_y, c.expect.prev_y);
            EXPECT_EQ(saved->maximized, c.expect.maximized);
        }
    }
}

// The saved values are physical pixels and are divided by the scale of the monitor that holds the
// top-left corner. At 1.5 the place 2220,150 becomes 1480,100 and the size 1500x1200 becomes
// 1000x800. The whole coordinate is divided, not just its distance from the monitor's edge. If the
// corner lies on no monitor but the window still overlaps one, the factor is 1.0, as it is for a
// scale that is not a number.
TEST(SavedGeometryReader, ChecksTheMonitorsAndConvertsToLogicalPixels) {
    const MonitorArea left_screen{0, 0, 1920, 1080, 1.0};
    // Starts where the left screen ends, so x = 1920 belongs to this monitor and no longer to the
    // left one.
    const MonitorArea right_screen{1920, 0, 2560, 1440, 1.5};
    struct Case {
        const char* name;
        SavedGeometry saved;
        std::vector<MonitorArea> monitors;
        // False when the window overlaps no monitor. Sharing an edge is not enough: a window at x
        // = 1920 lies outside a screen 1920 wide.
        bool accepted;
        StartupGeometry expect;
    };
    const Case cases[] = {
        {"on the first monitor", {1000, 800, 100, 50, 0, 0, false}, {left_screen}, true,
         {100, 50, 1000, 800, false}},
        {"scale 1.5", {1500, 1200, 1920 + 300, 150, 0, 0, false}, {left_screen, right_screen},
         true, {1480, 100, 1000, 800, false}},
        {"maximised: the place before maximising",
         {1000, 800, 1920, 0, 2100, 300, true}, {left_screen, right_screen}, true,
         {1400, 200, 666.67, 533.33, true}},
        {"partly on a monitor", {1000, 800, -500, -300, 0, 0, false}, {left_screen}, true,
         {-500, -300, 1000, 800, false}},
        {"corner off every monitor: factor 1.0", {1000, 800, 1800, -100, 0, 0, false},
         {left_screen, right_screen}, true, {1800, -100, 1000, 800, false}},
        {"on no monitor", {1000, 800, 5000, 5000, 0, 0, false}, {left_screen, right_screen},
         false, {}},
        {"touching edges do not overlap", {100, 100, 1920, 0, 0, 0, false}, {left_screen}, false,
         {}},
        {"sums saturate instead of wrapping", {4000000000u, 10, 2147483000, 10, 0, 0, false},
         {left_screen}, false, {}},
        {"no monitors", {1000, 800, 0, 0, 0, 0, false}, {}, false, {}},
        {"a scale that is not a number", {1000, 800, 0, 0, 0, 0, false},
         {{0, 0, 1920, 1080, std::numeric_limits<double>::quiet_NaN()}}, true,
         {0, 0, 1000, 800, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto g = startup_geometry(c.saved, c.monitors);
        ASSERT_EQ(g.has_value(), c.accepted);
        if (g) {
            // The tolerance is needed because divisions by 1.5 do not come out even: 1000 / 1.5 is
            // written as 666.67 in the table.
            EXPECT_NEAR(g->x, c.expect.x, 0.01);
            EXPECT_NEAR(g->y, c.expect.y, 0.01);
            EXPECT_NEAR(g->width, c.expect.width, 0.01);
            EXPECT_NEAR(g->height, c.expect.height, 0.01);
            EXPECT_EQ(g->maximized, c.expect.maximized);
        }
    }
}

// The steps share one record, so each expectation rests on the calls before it. Calls that must be
// ignored come first, followed by one that counts.
TEST(WindowStateRules, RecordsFollowTheWindowOnlyInItsNormalState) {
    WindowStateRecord r{1000, 800, 100, 50, 0, 0, false, true, true, false};
    record_resize(r, 900, 700, /*restoring=*/true, false, false);
    record_resize(r, 1920, 1080, false, /*maximized=*/true, false);
    record_resize(r, 10, 10, false, false, /*minimized=*/true);
    // Three resizes were ignored: one during a restore, one while maximised and one while
    // minimised.
    EXPECT_EQ(r.width, 1000u);
    record_resize(r, 900, 700, false, false, false);
    EXPECT_EQ(r.width, 900u);
    EXPECT_EQ(r.height, 700u);

    record_move(r, 5, 5, /*restoring=*/true, false);
    // A minimised window can report a place far off the screen. Recording it would make the next
    // restore miss the monitors.
    record_move(r, -32000, -32000, false, /*minimized=*/true);
    EXPECT_EQ(r.x, 100);
    record_move(r, 300, 200, false, false);
    // A recorded move first keeps the old place, 100,50, as the previous one and then takes
    // 300,200.
    EXPECT_EQ(r.prev_x, 100);
    EXPECT_EQ(r.prev_y, 50);
    EXPECT_EQ(r.x, 300);
    EXPECT_EQ(r.y, 200);

    // Maximised: the flag changes, the normal size and place stay.
    refresh_record(r, {true, false, 1920, 1080, 0, 0});
    EXPECT_TRUE(r.maximized);
    EXPECT_EQ(r.width, 900u);
    EXPECT_EQ(r.x, 300);
    // Normal again: size and place from the window; a zero size is not taken.
    refresh_record(r, {false, false, 0, 600, 40, 30});
    EXPECT_FALSE(r.maximized);
    EXPECT_EQ(r.width, 900u);
    EXPECT_EQ(r.x, 40);
    // A refresh replaces the place without shifting the old one back, unlike a move: x went from
    // 300 to 40, yet prev_x is still 100.
    EXPECT_EQ(r.prev_x, 100);
    // A desktop that gives no positions keeps the recorded place.
    WindowSnapshot unplaced{false, false, 1000, 700, 0, 0};
    // The zeros in the snapshot are not a real place, and this flag is what tells them apart from
    // a window at the origin. The size is still taken.
    unplaced.position_known = false;
    refresh_record(r, unplaced);
    EXPECT_EQ(r.width, 1000u);
    EXPECT_EQ(r.x, 40);
    EXPECT_EQ(r.y, 30);
}

// A maximised record is placed by its previous position, so the window returns to the right spot
// when it is made normal again. A small overlap is enough to move: at -700,-500 with 800x600 the
// bottom-right corner reaches 100,100. A window at 1920,1080 begins just past the last pixel and
// is not moved.
TEST(WindowStateRules, RestoreMovesOnlyToAPlaceOnAMonitor) {
    const std::vector<MonitorArea> monitors{{0, 0, 1920, 1080, 1.0}};
    struct Case {
        const char* name;
        WindowStateRecord record;
        bool move;
        // Zero when the plan does not move the window, whatever place the record holds.
        int32_t x;
        int32_t y;
    };
    const Case cases[] = {
        {"on the monitor", {800, 600, 100, 100, 0, 0, false, true, true, false}, true, 100, 100},
        {"maximised: back to the place before", {800, 600, 0, 0, 300, 200, true, true, true, false},
         true, 300, 200},
        {"only the bottom-right corner on it", {800, 600, -700, -500, 0, 0, false, true, true, false},
         true, -700, -500},
        {"right and bottom edges are outside", {100, 100, 1920, 1080, 0, 0, false, true, true, false},
         false, 0, 0},
        {"off every monitor", {800, 600, 4000, 4000, 0, 0, false, true, true, false}, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RestorePlan plan = plan_restore(c.record, monitors);
        EXPECT_EQ(plan.move, c.move);
        EXPECT_EQ(plan.x, c.x);
        EXPECT_EQ(plan.y, c.y);
        // The size and the maximised state are set whether or not the window moves.
        EXPECT_EQ(plan.width, c.record.width);
        EXPECT_EQ(plan.maximize, c.record.maximized);
    }
    WindowStateRecord fresh = record_from_window({false, false, 1000, 800, 460, 140});
    // A new record has no previous place yet, so those fields are zero, and the window counts as
    // visible, decorated and not fullscreen.
    EXPECT_EQ(fresh, (WindowStateRecord{1000, 800, 460, 140, 0, 0, false, true, true, false}));
}

// Found by the window_state fuzz target: the sum overflowed 64 bits (undefined behaviour) for an
// addend near either end of int64_t before it was clamped to 32 bits.
TEST(WindowStateRules, SaturatingAddStopsAtTheLimitsForEveryAddend) {
    constexpr int32_t MAX32 = std::numeric_limits<int32_t>::max();
    constexpr int32_t MIN32 = std::numeric_limits<int32_t>::min();
    constexpr int64_t MAX64 = std::numeric_limits<int64_t>::max();
    constexpr int64_t MIN64 = std::numeric_limits<int64_t>::min();
    // The addend is wider than the result, so it cannot simply be clamped to 32 bits first. For
    // the smallest int32_t plus 4294967295 the exact sum is the largest int32_t, while clamping
    // the addend beforehand would give -1. The rows with the smallest int64_t and a negative first
    // number would leave 64 bits if added directly, as would the largest of both types together.
    const struct {
        int32_t a;
        int64_t b;
        int32_t sum;
    } cases[] = {
        {10, 5, 15},
        {10, -20, -10},
        {MAX32, 0, MAX32},
        {MAX32, 1, MAX32},
        {MIN32, -1, MIN32},
        {MIN32, int64_t{MAX32} - MIN32, MAX32},
        {-83984385, MIN64, MIN32},
        {MIN32, MIN64, MIN32},
        {MAX32, MAX64, MAX32},
        {-1, MAX64, MAX32},
        {0, MIN64 + 1, MIN32},
    };
    for (const auto& c : cases) {
        // Names the failing pair in the output, since these cases have no name of their own.
        SCOPED_TRACE(std::to_string(c.a) + " + " + std::to_string(c.b));
        EXPECT_EQ(saturating_add(c.a, c.b), c.sum);
    }
}

} // namespace
} // namespace lumadoc::host
