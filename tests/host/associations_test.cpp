/*
 * Checks how file extensions map to content types and how the registered handler of each type is
 * recognised as this program. The handler lookup is passed in as a function, so association_rows
 * runs here without the desktop's real settings. The executables it compares are real files in a
 * temporary folder, because recognition depends on what a path resolves to and not on its text or
 * the display name. The last test looks at the compared form itself.
 */
#include "host/system/associations.hpp"

#include "temp_folder.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <map>

namespace lumadoc::host {
namespace {

TEST(Associations, TheChooserAcceptsExactlyTheFiveExtensions) {
    for (const char* accepted : {".md", ".markdown", ".pdf", ".hwp", ".hwpx"}) {
        EXPECT_TRUE(chooser_content_type(accepted).has_value()) << accepted;
    }
    // Near misses show that the text is matched as it stands: no change of case, no trimming of
    // blanks and no adding of the dot.
    for (const char* refused : {".MD", "md", "", ".txt", ".hwpx ", ". md", ".Pdf"}) {
        EXPECT_FALSE(chooser_content_type(refused).has_value()) << refused;
    }
    EXPECT_EQ(chooser_content_type(".hwpx"), "application/hwp+zip");
    EXPECT_EQ(unsupported_extension_message(".MD"), "지원하지 않는 확장자입니다: .MD");
}

TEST(Associations, RowsTellOurProgramFromOthers) {
    TempFolder folder;
    const auto own = folder.path() / "Bin" / "lumadoc";
    const auto copy = folder.path() / "copy" / "lumadoc";
    // Two files with the same name and content in different folders: whether a program is ours
    // must come from its place.
    for (const auto& file : {own, copy}) {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << "#!/bin/sh\n";
    }
    std::filesystem::create_symlink(own, folder.path() / "link");
    const std::string own_text = own.string();
    const std::string upper_dir = folder.path().string() + "/BIN/lumadoc"; // does not exist

    struct Case {
        const char* name;
        HandlerFacts facts;
        std::optional<std::string> app;
        std::optional<std::string> exe;
        bool ours;
    };
    // `app` and `exe` are expected as the lookup gave them, even where recognising the program
    // meant following a link or removing `..`. A path that cannot be resolved is still shown, but
    // is never ours.
    const std::vector<Case> cases = {
        {"no handler", {}, std::nullopt, std::nullopt, false},
        {"empty texts count as none", {"", ""}, std::nullopt, std::nullopt, false},
        {"no display name: the executable's file name",
         {std::nullopt, "/usr/bin/okular"},
         "okular",
         "/usr/bin/okular",
         false},
        {"ours through a symlink",
         {"Lumadoc", (folder.path() / "link").string()},
         "Lumadoc",
         (folder.path() / "link").string(),
         true},
        {"ours written another way",
         {"Lumadoc", folder.path().string() + "/Bin/../Bin/./lumadoc"},
         "Lumadoc",
         folder.path().string() + "/Bin/../Bin/./lumadoc",
         true},
        {"a registration whose program is gone",
         {"Lumadoc", upper_dir},
         "Lumadoc",
         upper_dir,
         false},
        {"a second copy with our name",
         {"Lumadoc", copy.string()},
         "Lumadoc",
         copy.string(),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> asked;
        // The lookup gives the same facts for every type and notes what it was asked, so one case
        // covers all five rows.
        auto rows = association_rows(
            [&](std::string_view type) {
                asked.emplace_back(type);
                return c.facts;
            },
            own_text);
        ASSERT_EQ(rows.size(), 5u);
        // Markdown is asked for twice because `.md` and `.markdown` share a type; the lookup is
        // made per row, in row order.
        EXPECT_EQ(asked,
                  (std::vector<std::string>{"text/markdown", "text/markdown", "application/pdf",
                                            "application/x-hwp", "application/hwp+zip"}));
        EXPECT_EQ(rows[0].ext, ".md");
        EXPECT_EQ(rows[4].ext, ".hwpx");
        for (const auto& row : rows) {
            EXPECT_EQ(row.app, c.app);
            EXPECT_EQ(row.exe, c.exe);
            EXPECT_EQ(row.is_ours, c.ours);
        }
    }
    // Our own path unknown: nothing is ours.
    auto rows = association_rows(
        [&](std::string_view) {
            return HandlerFacts{"Lumadoc", own_text};
        },
        std::nullopt);
    EXPECT_FALSE(rows[0].is_ours);
}

TEST(Associations, ComparisonFormsResolveAndLowerCaseFully) {
    TempFolder folder;
    // Full case mapping: "İ" lower-cases to "i̇" (two code points), "Σ" to "σ" inside a word.
    const auto file = folder.path() / "ÄÖ-İΣA" / "Viewer";
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << "x";
    // The file has to exist, since the form is made from the resolved path; the missing file at
    // the end gives no value.
    const auto form = executable_compare_form(file.string());
    ASSERT_TRUE(form.has_value());
    // The expected text starts from the resolved folder as well, or a link in the temporary path
    // would make the two differ.
    std::string canonical = std::filesystem::canonical(folder.path()).string();
    for (char& c : canonical) // the temporary folder's name is ASCII
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The bytes CC 87 are the combining dot above, written as escapes because it is hard to see
    // after the `i`.
    EXPECT_EQ(*form, canonical + "/äö-i\xCC\x87σa/viewer");
    EXPECT_FALSE(executable_compare_form((folder.path() / "missing").string()).has_value());
}

} // namespace
} // namespace lumadoc::host
