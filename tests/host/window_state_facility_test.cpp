/*
 * Drives the window state facility through its life: load the file, restore a window, follow its
 * events, save. Real files in temporary folders stand behind it, and a fake window calls the
 * facility back from inside each change. The order matters, because events that arrive during a
 * restore must not reach the records until the restore is ended. The last tests check that a save
 * keeps other labels and that a failed save damages neither file nor memory.
 */
#include "host/app/window_state_facility.hpp"

#include "temp_folder.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace lumadoc::host {
namespace {

// Binary mode keeps line ends as they are, so comparisons are exact. A file that cannot be opened
// reads as an empty string.
std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The temporary stream closes at the end of the statement, so the text is in the file before the
// facility loads it. Existing content is replaced, but a missing parent folder is not created.
void write_text(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A window that does what it is told at once, like a toolkit that answers with synchronous
// events: each change runs the facility's handlers from inside the call, as a live window would.
class FakeWindow final : public RestorableWindow {
public:
    // The facility is kept as a plain pointer and must outlive the window. The default is one
    // unscaled 1920x1080 monitor at the origin.
    explicit FakeWindow(WindowStateFacility* facility, WindowSnapshot state,
                        std::vector<MonitorArea> monitors = {{0, 0, 1920, 1080, 1.0}})
        : m_facility(facility), m_state(state), m_monitors(std::move(monitors)) {}

    WindowSnapshot snapshot() const override { return m_state; }
    std::vector<MonitorArea> monitors() const override { return m_monitors; }
    void move_outer(int32_t x, int32_t y) override {
        calls.push_back("move " + std::to_string(x) + "," + std::to_string(y));
        // The state changes before the handler runs, so a snapshot taken from inside the event
        // already shows the new place.
        m_state.x = x;
        m_state.y = y;
        m_facility->on_moved("main", x, y, m_state.minimized);
    }
    void set_inner_size(uint32_t width, uint32_t height) override {
        calls.push_back("size " + std::to_string(width) + "x" + std::to_string(height));
        m_state.width = width;
        m_state.height = height;
        m_facility->on_resized("main", width, height, m_state.maximized, m_state.minimized);
    }
    void maximize() override {
        calls.push_back("maximize");
        m_state.maximized = true;
        // Maximising reports a move to 0,0, the kind of event that would overwrite the recorded
        // place if the guard were not up.
        m_facility->on_moved("main", 0, 0, false);
    }

    // The changes asked of the window, in order, so that tests can compare the sequence as well as
    // the values.
    std::vector<std::string> calls;

private:
    WindowStateFacility* m_facility;
    WindowSnapshot m_state;
    std::vector<MonitorArea> m_monitors;
};

TEST(WindowStateFacility, RestoresTheRecordUnderTheGuard) {
    struct Case {
        const char* name;
        WindowStateRecord record;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"normal, on the monitor",
         {1200, 900, 100, 80, 7, 7, false, true, true, false},
         {"move 100,80", "size 1200x900"}},
        {"maximised: to the place before maximising, then maximised",
         {1200, 900, 0, 0, 300, 200, true, true, true, false},
         {"move 300,200", "size 1200x900", "maximize"}},
        {"monitor gone: stays where it was built, size and state still set",
         {1200, 900, 5000, 5000, 5000, 5000, true, true, true, false},
         {"size 1200x900", "maximize"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const auto file = folder.path() / WINDOW_STATE_FILE;
        write_text(file, serialize_window_state_table({{"main", c.record}}));
        WindowStateFacility facility(file);
        facility.load();
        // The window starts with a size and place unlike those in the cases, so a value taken from
        // it instead of from the record would show.
        FakeWindow window(&facility, {false, false, 1000, 800, 460, 200});
        facility.restore("main", window);
        EXPECT_EQ(window.calls, c.calls);
        // The window's own events during the restore change nothing.
        EXPECT_TRUE(facility.restoring());
        ASSERT_EQ(facility.table().size(), 1u);
        EXPECT_EQ(facility.table()[0].second, c.record);
        facility.end_restore();
        // With the guard down a move is recorded and the old place shifts back. In the first case
        // x goes from 100 to 10 and prev_x from 7 to 100.
        facility.on_moved("main", 10, 20, false);
        EXPECT_EQ(facility.table()[0].second.x, 10);
        EXPECT_EQ(facility.table()[0].second.prev_x, c.record.x);
    }
}

TEST(WindowStateFacility, MakesARecordForAWindowWithoutOne) {
    // The empty text stands for no file at all, since nothing is written for it. The other record
    // has a size of zero, which counts as having none.
    for (const char* file_text :
         {"", "{\"main\": {\"width\": 0, \"height\": 0, \"x\": 0, \"y\": 0, "
              "\"prev_x\": 0, \"prev_y\": 0, \"maximized\": false, "
              "\"visible\": true, \"decorated\": true, \"fullscreen\": false}}"}) {
        SCOPED_TRACE(file_text);
        TempFolder folder;
        const auto file = folder.path() / WINDOW_STATE_FILE;
        if (*file_text)
            write_text(file, file_text);
        WindowStateFacility facility(file);
        facility.load();
        FakeWindow window(&facility, {false, false, 1000, 800, 300, 200});
        facility.restore("main", window);
        // The window is already where it should be: its own state fills the record and nothing is
        // changed on it.
        EXPECT_TRUE(window.calls.empty());
        ASSERT_EQ(facility.table().size(), 1u);
        EXPECT_EQ(facility.table()[0].second,
                  (WindowStateRecord{1000, 800, 300, 200, 0, 0, false, true, true, false}));
    }
}

// Events alone do not create a record. The label was neither loaded nor restored, so the move,
// resize and close request are dropped.
TEST(WindowStateFacility, KeepsRecordsOnlyForLabelsItKnows) {
    WindowStateFacility facility({});
    facility.on_moved("main", 1, 2, false);
    facility.on_resized("main", 500, 400, false, false);
    facility.on_close_requested("main", {false, false, 500, 400, 1, 2});
    EXPECT_TRUE(facility.table().empty());
    // Without a folder nothing is loaded and a save fails.
    EXPECT_FALSE(facility.save({}).ok());
}

TEST(WindowStateFacility, SavesTheWholeTableAndLeavesOtherLabelsAlone) {
    TempFolder folder;
    const auto file = folder.path() / "nested" / "folder" / WINDOW_STATE_FILE;
    // Negative coordinates and flags opposite to the usual ones make an accidental rewrite of this
    // record visible.
    const WindowStateRecord other{640, 480, -10, -20, 1, 2, true, false, false, true};
    const WindowStateRecord main{1000, 800, 100, 100, 0, 0, false, true, true, false};
    std::filesystem::create_directories(file.parent_path());
    write_text(file, serialize_window_state_table({{"viewer", other}, {"main", main}}));
    WindowStateFacility facility(file);
    facility.load();
    ASSERT_EQ(facility.table().size(), 2u);

    facility.end_restore();
    facility.on_moved("main", 150, 120, false);
    // Maximised: the flag is refreshed, the normal size and the place stay.
    ASSERT_TRUE(facility.save({{"main", {true, false, 1920, 1080, 0, 0}}}).ok());
    // The place 150,120 comes from the move, and 100,100 is the place before it. The maximised
    // flag comes from the snapshot, while its 1920x1080 is not taken as the normal size.
    const WindowStateRecord saved{1000, 800, 150, 120, 100, 100, true, true, true, false};
    EXPECT_EQ(read_text(file), serialize_window_state_table({{"viewer", other}, {"main", saved}}));

    // A label whose window is gone keeps its record through a save.
    ASSERT_TRUE(facility.save({}).ok());
    EXPECT_EQ(parse_window_state_table(read_text(file)),
              (WindowStateTable{{"viewer", other}, {"main", saved}}));
}

TEST(WindowStateFacility, AFailedSaveKeepsTheFileAndTheRefreshedRecords) {
    TempFolder folder;
    // The file's folder is a plain file: the folder cannot be created.
    write_text(folder.path() / "blocked", "not a folder");
    WindowStateFacility blocked(folder.path() / "blocked" / WINDOW_STATE_FILE);
    FakeWindow window(&blocked, {false, false, 1000, 800, 10, 10});
    // No file was loaded, so this restore creates the record that the failing save then refreshes,
    // from 1000 wide at 10 to 1100 wide at 30.
    blocked.restore("main", window);
    blocked.end_restore();
    EXPECT_FALSE(blocked.save({{"main", {false, false, 1100, 900, 30, 40}}}).ok());
    EXPECT_EQ(blocked.table()[0].second.width, 1100u);
    EXPECT_EQ(blocked.table()[0].second.x, 30);

    // A file that is there stays whole when the next write cannot happen.
    const auto file = folder.path() / WINDOW_STATE_FILE;
    WindowStateFacility facility(file);
    FakeWindow other(&facility, {false, false, 1000, 800, 10, 10});
    facility.restore("main", other);
    facility.end_restore();
    ASSERT_TRUE(facility.save({}).ok());
    const std::string before = read_text(file);
    // The folder loses write permission but the file keeps its own. The expected failure therefore
    // relies on the save needing to create or rename an entry in the folder instead of writing
    // over the file.
    std::filesystem::permissions(folder.path(), std::filesystem::perms::owner_read |
                                                    std::filesystem::perms::owner_exec);
    if (::geteuid() != 0) { // root writes anyway
        EXPECT_FALSE(facility.save({{"main", {false, false, 1200, 900, 30, 40}}}).ok());
        EXPECT_EQ(read_text(file), before);
    }
    // Without this the temporary folder could not be emptied, and its destructor ignores the
    // error. The checks just above do not stop the test, so a failure there still gets here.
    std::filesystem::permissions(folder.path(), std::filesystem::perms::owner_all);
}

} // namespace
} // namespace lumadoc::host
