/*
 * Checks how document paths are split into folder and name under POSIX and Windows rules. Each
 * test hands one splitter and a table of cases to a shared helper, which calls the splitter and
 * compares both halves. The splitters take the platform's rules from their own code and not from
 * the host system, so the Windows tables run on any platform. Nothing is looked up on disk; the
 * paths are plain text.
 */
#include "host/common/paths.hpp"

#include <gtest/gtest.h>

namespace lumadoc::host {
namespace {

// One input with the two halves expected from it. An empty `dir` means the path has no folder
// part, while "." is what a path without any name, such as "/" or "", gives.
struct SplitCase {
    const char* path;
    const char* dir;
    const char* name;
};

// Takes the splitter as a function pointer so that both platforms share one loop. The checks are
// EXPECTs, so one wrong case does not hide those after it, and the trace names the path that
// failed.
void expect_splits(PathParts (*split)(std::string_view), std::initializer_list<SplitCase> cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto parts = split(c.path);
        EXPECT_EQ(parts.dir, c.dir);
        EXPECT_EQ(parts.name, c.name);
    }
}

// Repeated slashes count as one separator and a trailing slash is ignored, so "/docs/sub/" yields
// "sub" inside "/docs". The root keeps its slash as a folder: "/a.md" gives "/", not an empty
// string.
TEST(SplitDocumentPathPosix, SplitsFolderAndName) {
    expect_splits(
        split_document_path_posix,
        {
            {"/home/u/docs/a.md", "/home/u/docs", "a.md"},
            {"/a.md", "/", "a.md"},
            {"a.md", "", "a.md"},
            {"docs/a.md", "docs", "a.md"},
            {"docs//a.md", "docs", "a.md"},
            {"//a.md", "/", "a.md"},
            {"/docs/sub/", "/docs", "sub"},
            {"/", ".", ""},
            {"///", ".", ""},
            {"", ".", ""},
            {"C:\\docs\\a.md", "", "C:\\docs\\a.md"}, // a backslash is an ordinary character
            {"/문서/보고서.md", "/문서", "보고서.md"},
        });
}

// A "." component after the first is dropped, even at the end: "docs/a.md/." still names "a.md". A
// ".." is not resolved; "/docs/.." keeps "/docs" as the folder and has no name. A lone "." or ".."
// gives two empty halves, unlike "/" or "", whose folder is ".".
TEST(SplitDocumentPathPosix, TreatsDotComponentsLikeThePathLibraries) {
    expect_splits(split_document_path_posix, {
                                                 {"./a.md", ".", "a.md"},
                                                 {"docs/./a.md", "docs", "a.md"},
                                                 {"docs/a.md/.", "docs", "a.md"},
                                                 {"/docs/..", "/docs", ""},
                                                 {"../a.md", "..", "a.md"},
                                                 {".", "", ""},
                                                 {"..", "", ""},
                                                 {".hidden", "", ".hidden"},
                                             });
}

// Both slashes separate, and those inside the folder part come back as they were written.
// "C:\a.md" keeps the backslash in "C:\" because that is the drive's root, whereas "C:a.md" is
// relative to the drive's current folder and gives just "C:".
TEST(SplitDocumentPathWindows, SplitsDrivesAndRelativePaths) {
    expect_splits(split_document_path_windows,
                  {
                      {"C:\\docs\\a.md", "C:\\docs", "a.md"},
                      {"C:\\a.md", "C:\\", "a.md"},
                      {"a.md", "", "a.md"},
                      {"C:/docs/a.md", "C:/docs", "a.md"},
                      {"C:\\docs/sub\\a.md", "C:\\docs/sub", "a.md"},
                      {"C:\\docs\\\\a.md", "C:\\docs", "a.md"},
                      {"C:\\docs\\", "C:\\", "docs"},
                      {"C:\\", ".", ""},
                      {"C:", ".", ""},
                      {"C:a.md", "C:", "a.md"},
                      {"c:\\a.md", "c:\\", "a.md"},
                      {"\\a.md", "\\", "a.md"},
                      {"/a.md", "/", "a.md"},
                      {"\\", ".", ""},
                      {"", ".", ""},
                      {"docs\\a.md", "docs", "a.md"},
                      {".\\a.md", ".", "a.md"},
                      {"C:\\docs\\.\\a.md", "C:\\docs", "a.md"},
                      {"C:\\docs\\..", "C:\\docs", ""},
                      {"C:\\문서\\보고서.md", "C:\\문서", "보고서.md"},
                      {"1:\\a.md", "1:", "a.md"}, // not a drive letter: "1:" is a folder name
                  });
}

// The server and share, or the device or verbatim prefix, form a root that is never cut:
// "\\server\share\a.md" has the folder "\\server\share\" with its final separator, and the share
// alone has no name. After "\\?\" a forward slash is an ordinary character, so "a/b.md" is one
// name.
TEST(SplitDocumentPathWindows, KeepsSharesDevicesAndVerbatimPrefixesWhole) {
    expect_splits(split_document_path_windows,
                  {
                      {"\\\\server\\share\\a.md", "\\\\server\\share\\", "a.md"},
                      {"\\\\server\\share\\docs\\a.md", "\\\\server\\share\\docs", "a.md"},
                      {"//server/share/a.md", "//server/share/", "a.md"},
                      {"\\\\server\\share", ".", ""},
                      {"\\\\server\\share\\", ".", ""},
                      {"\\\\server", ".", ""},
                      {"\\\\.\\COM1", ".", ""},
                      {"\\\\.\\pipe\\name", "\\\\.\\pipe\\", "name"},
                      {"\\\\?\\C:\\docs\\a.md", "\\\\?\\C:\\docs", "a.md"},
                      {"\\\\?\\C:\\a.md", "\\\\?\\C:\\", "a.md"},
                      {"\\\\?\\C:\\docs\\a/b.md", "\\\\?\\C:\\docs", "a/b.md"},
                      {"\\\\?\\UNC\\server\\share\\a.md", "\\\\?\\UNC\\server\\share\\", "a.md"},
                      {"\\\\?\\Volume{1}\\a.md", "\\\\?\\Volume{1}\\", "a.md"},
                  });
}

} // namespace
} // namespace lumadoc::host
