/*
 * Builds a small tree on the real file system and checks which paths an AssetScope accepts as
 * single pictures. Ordinary files, a folder with a picture's name, links and a FIFO are made
 * first; the case table then tries to admit them one by one into one scope. The closing checks ask
 * that same scope what it contains, so they depend on the admissions made in the loop.
 */
#include "host/app/asset_scope.hpp"

#include "tests/host/temp_folder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string_view>
#include <sys/stat.h>
#include <utility>

namespace lumadoc::host {
namespace {

namespace fs = std::filesystem;

TEST(AssetScope, AdmitsSinglePictureFilesAndNothingBesideThem) {
    TempFolder folder;
    // Resolving the root first keeps links in the temporary folder's own path out of the text
    // comparisons further down.
    const fs::path root = fs::canonical(folder.path());
    fs::create_directories(root / "docs" / "translations");
    fs::create_directories(root / "img" / "dir.png");
    const auto write = [](const fs::path& p, std::string_view text) {
        std::ofstream(p, std::ios::binary) << text;
    };
    write(root / "img" / "x.png", "png");
    write(root / "img" / "Photo.JPG", "jpg");
    write(root / "img" / "notes.txt", "text");
    write(root / "secret.txt", "secret");
    // The link's name ends in .png but its target ends in .txt, so a check of the given name alone
    // would let secret.txt in.
    fs::create_symlink(root / "secret.txt", root / "img" / "disguised.png");
    fs::create_symlink(root / "img" / "x.png", root / "img" / "alias.gif");
    ASSERT_EQ(::mkfifo((root / "img" / "pipe.png").c_str(), 0600), 0);

    const std::pair<std::string, bool> cases[] = {
        {(root / "docs" / "translations" / ".." / ".." / "img" / "x.png").string(), true},
        {(root / "img" / "Photo.JPG").string(), true},
        {(root / "img" / "alias.gif").string(), true}, // a link to another picture
        {(root / "img" / "notes.txt").string(), false},
        {(root / "img" / "missing.png").string(), false},
        {(root / "img" / "dir.png").string(), false},
        {(root / "img" / "disguised.png").string(), false},
        {(root / "img" / "pipe.png").string(), false},
        {(root / "img").string(), false},
    };
    AssetScope scope;
    for (const auto& [path, admitted] : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(scope.admit_image_file(path).ok(), admitted);
    }
    // Admitting a picture adds no folder, which is why y.png beside it stays outside.
    EXPECT_TRUE(scope.folders().empty());
    EXPECT_TRUE(scope.contains((root / "img" / "x.png").string()));
    EXPECT_TRUE(scope.contains((root / "img" / "Photo.JPG").string()));
    EXPECT_FALSE(scope.contains((root / "img" / "notes.txt").string()));
    EXPECT_FALSE(scope.contains((root / "img" / "y.png").string()));
    EXPECT_FALSE(scope.contains((root / "secret.txt").string()));
    EXPECT_FALSE(scope.contains((root / "img").string()));
}

} // namespace
} // namespace lumadoc::host
