/*
 * Checks the filter list offered by the document picker and the glob patterns that make extensions
 * match in any letter case. The patterns are run through the C library's fnmatch, so the test
 * covers what they match as well as their text.
 */
#include "host/system/picker_filters.hpp"

#include <gtest/gtest.h>

#include <fnmatch.h>

namespace lumadoc::host {
namespace {

TEST(DocumentPickerFilters, OfferedInOrderWithDocumentsFirst) {
    const auto& filters = document_picker_filters();
    // Stops the test on a wrong count, since the lines below index up to filters[4].
    ASSERT_EQ(filters.size(), 5u);
    EXPECT_EQ(filters[0].name, "문서");
    EXPECT_EQ(filters[0].extensions,
              (std::vector<std::string>{"md", "markdown", "txt", "pdf", "hwp", "hwpx"}));
    EXPECT_EQ(filters[1].name, "한글 문서");
    EXPECT_EQ(filters[1].extensions, (std::vector<std::string>{"hwp", "hwpx"}));
    EXPECT_EQ(filters[2].name, "Markdown");
    EXPECT_EQ(filters[3].name, "PDF");
    EXPECT_EQ(filters[4].name, "모든 파일");
    EXPECT_EQ(filters[4].extensions, std::vector<std::string>{"*"});
}

TEST(CaseInsensitiveGlob, MatchesTheExtensionInAnyCaseAndNothingElse) {
    struct Case {
        const char* extension;
        const char* file;
        bool matches;
    };
    const Case cases[] = {
        {"md", "notes.md", true},
        {"md", "NOTES.MD", true},
        {"md", "notes.Md", true},
        {"md", "notes.mdx", false},
        {"md", "notesmd", false},
        {"hwpx", "보고서.HWPX", true},
        {"hwpx", "보고서.hwp", false},
        {"pdf", ".pdf", true},
        {"*", "anything", true},
        {"*", "no.extension.at.all", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.extension) + " / " + c.file);
        std::string glob = case_insensitive_glob(c.extension);
        // fnmatch returns 0 for a match. With no flags set, "*" may match nothing and a leading
        // dot is not special, which is why ".pdf" passes for "pdf".
        EXPECT_EQ(fnmatch(glob.c_str(), c.file, 0) == 0, c.matches) << glob;
    }
    // Each letter becomes a bracket pair, while the dot stays literal; that is why "notesmd" fails
    // above.
    EXPECT_EQ(case_insensitive_glob("md"), "*.[mM][dD]");
}

} // namespace
} // namespace lumadoc::host
