/*
 * Checks how state files are handled on disk: which names count as a writer's own temporary
 * siblings, which of those the sweep at start removes, and what a failed save logs. The name check
 * is pure string work, while the other tests build real files inside a TempFolder.
 */
#include "host/common/file_io.hpp"
#include "host/common/state_file.hpp"

#include "tests/host/temp_folder.hpp"

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include <fstream>

namespace lumadoc::host {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void write_text(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

TEST(TemporaryFiles, OnlyTheWritersOwnNamesCount) {
    // A name counts when it is a dot, a non-empty file name, ".tmp-", digits, "-" and digits right
    // up to the end. The first two rows feed temporary_sibling's output back in, so the generator
    // and the recogniser cannot drift apart. In ".a.tmp-1.tmp-2-3" the last ".tmp-" decides.
    const std::pair<std::string, bool> cases[] = {
        {temporary_sibling("/state/scroll.json").filename().string(), true},
        {temporary_sibling("/state/window-state.json").filename().string(), true},
        {".scroll.json.tmp-123-0", true},
        {".a.tmp-1.tmp-2-3", true},
        {"scroll.json.tmp-123-0", false}, // no leading dot
        {"..tmp-123-0", false},           // no file name
        {".scroll.json.tmp-123", false},
        {".scroll.json.tmp-12a-0", false},
        {".scroll.json.tmp-123-", false},
        {".scroll.json.tmp--0", false},
        {".scroll.json.tmp-1-2.bak", false},
        {"scroll.json", false},
    };
    for (const auto& [name, ours] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(is_temporary_sibling_name(name), ours);
    }
}

TEST(TemporaryFiles, StaleOnesOfOurPatternAreRemovedAtStart) {
    TempFolder folder;
    const fs::path& dir = folder.path();
    auto age = [](const fs::path& path, std::chrono::seconds by) {
        fs::last_write_time(path, fs::file_time_type::clock::now() - by);
    };
    write_text(dir / "scroll.json", "{}");
    write_text(dir / ".scroll.json.tmp-41-0", "left by a killed writer");
    write_text(dir / ".scroll.json.tmp-42-7", "being written right now");
    write_text(dir / "notes.tmp-41-0", "someone else's");
    fs::create_directory(dir / ".folder.tmp-41-0");
    fs::create_symlink(dir / "scroll.json", dir / ".link.tmp-41-0");
    // scroll.json and notes.tmp-41-0 are made an hour old too, so they outlive the 60 s limit by
    // their names and not by their age.
    for (const char* name : {"scroll.json", ".scroll.json.tmp-41-0", "notes.tmp-41-0"})
        age(dir / name, 1h);
    age(dir / ".scroll.json.tmp-42-7", 5s);

    EXPECT_EQ(remove_stale_temporary_files(dir, 60s), 1u);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir))
        left.push_back(entry.path().filename().string());
    // directory_iterator promises no order, so the names are sorted before they are compared.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left,
              (std::vector<std::string>{".folder.tmp-41-0", ".link.tmp-41-0",
                                        ".scroll.json.tmp-42-7", "notes.tmp-41-0", "scroll.json"}));
    EXPECT_EQ(remove_stale_temporary_files(dir / "missing", 60s), 0u);
}

TEST(StateFile, AFailedSaveIsLoggedWithThePathAndTheReason) {
    auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(4);
    spdlog::drop("lumadoc_lib");
    spdlog::register_logger(std::make_shared<spdlog::logger>("lumadoc_lib", sink));
    TempFolder folder;
    // A regular file stands where the parent folder should be, so the save fails whatever rights
    // the user running the test has.
    write_text(folder.path() / "blocker", "");
    fs::path file = folder.path() / "blocker" / "scroll.json";

    Result<void> saved = save_state_file(file, "{}");
    // Dropped before the first assertion, because a failing ASSERT leaves the function at once and
    // would leave this logger registered. The local sink pointer keeps the record readable.
    spdlog::drop("lumadoc_lib");
    ASSERT_FALSE(saved.ok());
    auto records = sink->last_raw();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, spdlog::level::warn);
    EXPECT_EQ(std::string(records[0].payload.data(), records[0].payload.size()),
              "상태 저장 실패 — cannot save " + file.string() + ": " + saved.error());
}

} // namespace
} // namespace lumadoc::host
