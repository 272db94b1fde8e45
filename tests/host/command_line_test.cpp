/*
 * Checks how the document to open at start-up is picked from the command-line arguments. The table
 * test passes a lambda over a fixed set of names, so its answers do not depend on the disk; the
 * second test leaves the probe out and so exercises the default one on real files. In both, the
 * result is the chosen argument itself, or nullopt when none qualifies.
 */
#include "host/app/command_line.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <unistd.h>

namespace lumadoc::host {
namespace {

TEST(ReadStartupDocument, TakesTheFirstExistingFileNotStartingWithDash) {
    // "-x" is listed as existing so that its row proves the leading dash rules it out, not a
    // failed existence check.
    const std::set<std::string> files = {"/docs/a.md", "/docs/b.md", "notes.md", "-x"};
    auto probe = [&](const std::string& p) { return files.count(p) > 0; };
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"no arguments", {}, std::nullopt},
        {"dash options skipped", {"-x", "/docs/a.md"}, "/docs/a.md"},
        {"lone dash and long option", {"-", "--verbose", "/docs/b.md"}, "/docs/b.md"},
        {"missing file skipped", {"missing.md", "/docs/b.md"}, "/docs/b.md"},
        {"first match wins", {"/docs/a.md", "/docs/b.md"}, "/docs/a.md"},
        {"relative path kept as given", {"notes.md"}, "notes.md"},
        {"nothing usable", {"missing.md", "-q"}, std::nullopt},
        {"empty argument", {"", "/docs/a.md"}, "/docs/a.md"},
        {"not UTF-8", {"\xff\xfe.md", "/docs/b.md"}, "/docs/b.md"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read_startup_document(c.args, probe), c.expected);
    }
}

TEST(ReadStartupDocument, FollowsLinksAndSkipsFolders) {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("lumadoc-cl-" + std::to_string(::getpid()));
    fs::create_directories(dir / "folder");
    std::ofstream(dir / "real.md") << "# x";
    fs::create_symlink(dir / "real.md", dir / "link.md");
    // gone.md is never created, so this link exists but leads nowhere.
    fs::create_symlink(dir / "gone.md", dir / "dangling.md");

    // The two unusable paths come first, so getting link.md back proves that both were passed
    // over; the expected text is the link's own path, not its target.
    std::vector<std::string> args = {(dir / "folder").string(), (dir / "dangling.md").string(),
                                     (dir / "link.md").string()};
    EXPECT_EQ(read_startup_document(args), (dir / "link.md").string());
    std::vector<std::string> only_folder = {(dir / "folder").string()};
    EXPECT_EQ(read_startup_document(only_folder), std::nullopt);
    fs::remove_all(dir);
}

} // namespace
} // namespace lumadoc::host
