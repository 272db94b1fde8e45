#include "host/common/paths.hpp"

#include <gtest/gtest.h>

namespace lumadoc::host {
namespace {

struct SplitCase {
    const char* path;
    const char* dir;
    const char* name;
};

TEST(SplitDocumentPathPosix, SplitsFolderAndName) {
    const SplitCase cases[] = {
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
        {"C:\\docs\\a.md", "", "C:\\docs\\a.md"}, // a backslash is an ordinary character here
        {"/문서/보고서.md", "/문서", "보고서.md"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto parts = split_document_path_posix(c.path);
        EXPECT_EQ(parts.dir, c.dir);
        EXPECT_EQ(parts.name, c.name);
    }
}

} // namespace
} // namespace lumadoc::host
