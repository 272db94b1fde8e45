/*
 * Follows asset requests from an encoded URL to a status, headers and an open file descriptor,
 * using real files in a folder made afresh for the test. A test first admits a folder or picture
 * to the scope, then passes a URL from url_for or encode to serve_asset and judges the answer. The
 * later tests take the parts separately: percent decoding, the reading of a Range header, folder
 * admission and the path comparison under it. One test runs a second thread that keeps renaming
 * folders while requests are served, so it depends on timing as well as on results.
 */
#include "host/app/asset_scope.hpp"
#include "host/app/asset_server.hpp"

#include "tests/host/asset_url.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace lumadoc::host {
namespace {

namespace fs = std::filesystem;

// Reads the part of the file that the response describes, from `offset` for `length` bytes, as a
// receiver of the response would. pread takes the offset as an argument and leaves the
// descriptor's own position alone. A short read fails the expectation but does not stop the test;
// the missing bytes then stay NUL in the returned text.
std::string body_of(AssetResponse& response) {
    std::string out(response.length, '\0');
    EXPECT_EQ(
        ::pread(response.file.get(), out.data(), out.size(), static_cast<off_t>(response.offset)),
        static_cast<ssize_t>(out.size()));
    return out;
}

// Lays out one admitted candidate, `docs`, surrounded by things that must stay out of reach: a
// sibling whose name starts the same way, a file beside it, and a folder reached through links.
// Nothing is admitted during set-up, so a test has to admit what it needs before it can expect a
// 200.
class AssetServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name together keep tests that run at the same time in
        // separate processes out of each other's folders.
        m_root = fs::temp_directory_path() /
                 ("lumadoc-asset-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids come round again, so a run that ended before TearDown may have left a folder
        // with this very name.
        fs::remove_all(m_root);
        fs::create_directories(m_root / "docs" / "img");
        fs::create_directories(m_root / "docs-other");
        fs::create_directories(m_root / "outside");
        write(m_root / "docs" / "a.md", "# title\n");
        write(m_root / "docs" / "img" / "a b.png", "0123456789");
        write(m_root / "docs" / "보고서.pdf", "%PDF");
        write(m_root / "docs-other" / "x.png", "other");
        write(m_root / "outside" / "secret.txt", "secret");
        write(m_root / "beside.md", "beside");
        // Both links lie inside `docs` by name and lead outside it, one as the last part of a path
        // and one in the middle.
        fs::create_symlink(m_root / "outside" / "secret.txt", m_root / "docs" / "link.txt");
        fs::create_symlink(m_root / "outside", m_root / "docs" / "linkdir");
        ::mkfifo((m_root / "docs" / "pipe").c_str(), 0600);
    }
    void TearDown() override { fs::remove_all(m_root); }

    static void write(const fs::path& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }

    fs::path m_root;
    AssetScope m_scope;
};

TEST_F(AssetServerTest, RefusesEverythingBeforeAdmission) {
    // The file exists, so the 403 comes from the empty scope and not from a failed open.
    EXPECT_EQ(serve_asset(m_scope, url_for(m_root / "docs" / "a.md"), std::nullopt).status, 403);
}

TEST_F(AssetServerTest, AnswersByScopeAndFileState) {
    // Naming a document admits its whole folder. Without this the 200 and 404 rows below would
    // turn into 403.
    ASSERT_TRUE(m_scope.admit_document_folder((m_root / "docs" / "a.md").string()).ok());
    const fs::path docs = m_root / "docs";
    struct Case {
        const char* name;
        std::string url;
        int status;
    };
    // A 404 is given just for a path that stays inside the folder and names nothing that can be
    // served there. A path that leads out, or a URL that cannot be decoded to a usable path, gets
    // 403, so the answer does not tell whether an outside file exists. In the double encoding row
    // `%252F` decodes once to the text `%2F`, which is part of a file name and no separator; the
    // path therefore stays inside and is simply missing.
    const Case cases[] = {
        {"the document", url_for(docs / "a.md"), 200},
        {"a file below, with a blank", url_for(docs / "img" / "a b.png"), 200},
        {"Korean name", url_for(docs / "보고서.pdf"), 200},
        {"missing file inside", url_for(docs / "missing.png"), 404},
        {"a folder inside", url_for(docs / "img"), 404},
        {"FIFO inside, not a file", url_for(docs / "pipe"), 403},
        {"dot-dot out of the folder", url_for(docs / ".." / "outside" / "secret.txt"), 403},
        {"dot-dot in encoded separators",
         "/" + encode(docs.string()) + "%2F..%2F..%2Foutside%2Fsecret.txt", 403},
        {"file beside the folder", url_for(m_root / "beside.md"), 403},
        {"sibling sharing the prefix", url_for(m_root / "docs-other" / "x.png"), 403},
        {"link to a file outside", url_for(docs / "link.txt"), 403},
        {"link to a folder outside", url_for(docs / "linkdir" / "secret.txt"), 403},
        {"double encoding stays literal",
         "/" + encode(docs.string()) + "%2F..%252F..%252Foutside%252Fsecret.txt", 404},
        {"NUL byte", "/" + encode((docs / "a.md").string()) + "%00.png", 403},
        {"bytes that are not UTF-8", "/" + encode(docs.string()) + "%2F%FF%FE.png", 403},
        {"malformed escape", "/" + encode(docs.string()) + "%2Fa%zz.md", 403},
        {"truncated escape", "/" + encode(docs.string()) + "%2Fa.md%2", 403},
        {"system file", url_for("/etc/passwd"), 403},
        {"empty path", "/", 403},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(serve_asset(m_scope, c.url, std::nullopt).status, c.status);
    }
}

TEST_F(AssetServerTest, ServesBytesWithTypeAndSharingHeaders) {
    ASSERT_TRUE(m_scope.admit_document_folder((m_root / "docs" / "a.md").string()).ok());
    auto response =
        serve_asset(m_scope, url_for(m_root / "docs" / "img" / "a b.png"), std::nullopt);
    ASSERT_EQ(response.status, 200);
    EXPECT_EQ(response.content_type, "image/png");
    EXPECT_EQ(body_of(response), "0123456789");
    using Header = std::pair<std::string, std::string>;
    EXPECT_NE(std::find(response.headers.begin(), response.headers.end(),
                        Header{"Access-Control-Allow-Origin", "lumadoc://localhost"}),
              response.headers.end());
    EXPECT_NE(std::find(response.headers.begin(), response.headers.end(),
                        Header{"Access-Control-Expose-Headers", "Content-Range"}),
              response.headers.end());

    // Refusals carry the sharing header too; a page on another origin could not read the status
    // without it.
    auto refused = serve_asset(m_scope, url_for(m_root / "outside" / "secret.txt"), std::nullopt);
    EXPECT_NE(std::find(refused.headers.begin(), refused.headers.end(),
                        Header{"Access-Control-Allow-Origin", "lumadoc://localhost"}),
              refused.headers.end());
    // A negative descriptor means that nothing was opened for the refused request.
    EXPECT_LT(refused.file.get(), 0);
}

TEST_F(AssetServerTest, RefusesHugePicturesButNotHugeDocuments) {
    // Sparse files: the size counts, not the bytes on disk.
    for (const char* name : {"huge.png", "huge.svg", "huge.pdf", "huge.hwp", "edge.jpg"}) {
        std::ofstream(m_root / "docs" / name).close();
        // `edge.jpg` has exactly the limit and the others one byte more, so the pair fixes the
        // comparison: a size equal to the limit is still served.
        fs::resize_file(m_root / "docs" / name,
                        std::string(name) == "edge.jpg" ? MAX_IMAGE_BYTES : MAX_IMAGE_BYTES + 1);
    }
    ASSERT_TRUE(m_scope.admit_document_folder((m_root / "docs" / "a.md").string()).ok());
    struct Case {
        const char* name;
        int status;
    };
    for (const Case& c : {Case{"huge.png", 413}, Case{"huge.svg", 413}, Case{"huge.pdf", 200},
                          Case{"huge.hwp", 200}, Case{"edge.jpg", 200}}) {
        auto response = serve_asset(m_scope, url_for(m_root / "docs" / c.name), std::nullopt);
        EXPECT_EQ(response.status, c.status) << c.name;
        // The descriptor has to agree with the status: open for a 200, absent for a 413.
        EXPECT_EQ(response.file.get() >= 0, c.status == 200) << c.name;
    }
}

TEST_F(AssetServerTest, RefusesPicturesThatDeclareTooManyPixels) {
    // Small files whose headers declare their size: 12,000 × 12,000 is over the limit.
    auto png = [](std::uint32_t w, std::uint32_t h) {
        // The explicit length of 16 is needed because the literal contains NUL bytes: 8 bytes of
        // signature, 4 of chunk length and 4 of chunk type. Built from the bare literal, the
        // string would end after the signature.
        std::string out("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
        // PNG stores width and height with the highest byte first, so 12000, which is 0x2EE0, is
        // written as 00 00 2E E0.
        for (std::uint32_t v : {w, h})
            for (int shift : {24, 16, 8, 0})
                out.push_back(static_cast<char>(v >> shift & 0xFF));
        // Five more bytes complete the 13 that the chunk length 0x0d announces: 4 for the width, 4
        // for the height and 5 for the remaining fields.
        return out + std::string(5, '\0');
    };
    // The same header goes into three files, so the differing answers can come only from the file
    // name. 12000 × 12000 makes 144 million pixels and is refused, while the 48 million of 8000 ×
    // 6000 pass.
    std::ofstream(m_root / "docs" / "bomb.png", std::ios::binary) << png(12000, 12000);
    std::ofstream(m_root / "docs" / "photo.png", std::ios::binary) << png(8000, 6000);
    std::ofstream(m_root / "docs" / "bomb.svg", std::ios::binary) << png(12000, 12000);
    std::ofstream(m_root / "docs" / "bomb.pdf", std::ios::binary) << png(12000, 12000);
    ASSERT_TRUE(m_scope.admit_document_folder((m_root / "docs" / "a.md").string()).ok());
    struct Case {
        const char* name;
        int status;
    };
    // Only the picture types are judged by their header; an SVG is drawn, not decoded.
    for (const Case& c : {Case{"bomb.png", 413}, Case{"photo.png", 200}, Case{"bomb.svg", 200},
                          Case{"bomb.pdf", 200}}) {
        auto response = serve_asset(m_scope, url_for(m_root / "docs" / c.name), std::nullopt);
        EXPECT_EQ(response.status, c.status) << c.name;
    }
}

TEST_F(AssetServerTest, AnswersRangesWithPartialContent) {
    ASSERT_TRUE(m_scope.admit_document_folder((m_root / "docs" / "a.md").string()).ok());
    std::string url = url_for(m_root / "docs" / "img" / "a b.png");
    // Both ends of a byte range are inclusive: 2-5 means offset 2 and length 4, which is "2345" in
    // the ten digits of the file.
    auto partial = serve_asset(m_scope, url, "bytes=2-5");
    ASSERT_EQ(partial.status, 206);
    EXPECT_EQ(body_of(partial), "2345");
    using Header = std::pair<std::string, std::string>;
    EXPECT_NE(std::find(partial.headers.begin(), partial.headers.end(),
                        Header{"Content-Range", "bytes 2-5/10"}),
              partial.headers.end());

    // The last valid offset in a file of ten bytes is 9, so a range starting at 10 has nothing to
    // send. The answer names the full size so that the client can ask again.
    auto beyond = serve_asset(m_scope, url, "bytes=10-");
    EXPECT_EQ(beyond.status, 416);
    EXPECT_NE(std::find(beyond.headers.begin(), beyond.headers.end(),
                        Header{"Content-Range", "bytes */10"}),
              beyond.headers.end());
}

// Swaps a real folder and a link to a folder outside the scope, back and forth, while requests go
// through the scope check and the open: what is served must never come from outside.
TEST_F(AssetServerTest, AFolderSwappedForALinkNeverLeadsOutside) {
    struct Case {
        const char* name;
        fs::path swapped;   // a real folder while admitted, then swapped with a link
        fs::path requested; // inside `swapped`
        bool folder_admitted;
    };
    const Case cases[] = {
        {"a folder below the admitted one", m_root / "docs" / "sub",
         m_root / "docs" / "sub" / "s.png", false},
        {"the admitted folder itself", m_root / "shelf", m_root / "shelf" / "s.png", true},
        {"the folder of an admitted picture", m_root / "pics", m_root / "pics" / "s.png", false},
    };
    // `docs` is admitted once for the first case; the other two swap folders that lie beside it
    // and rely on their own admission in the loop.
    ASSERT_TRUE(m_scope.admit_folder((m_root / "docs").string()).ok());
    fs::create_directories(m_root / "elsewhere");
    // The outside file has the same name but other content, so the bytes of an answer tell which
    // folder it was read from.
    write(m_root / "elsewhere" / "s.png", "outside");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The folder is a real one with the real file in it when it is admitted. The swapping
        // starts only after that, so the scope records the true place.
        fs::create_directories(c.swapped);
        write(c.requested, "inside");
        if (c.folder_admitted)
            ASSERT_TRUE(m_scope.admit_folder(c.swapped.string()).ok());
        else
            ASSERT_TRUE(m_scope.admit_image_file(c.requested.string()).ok());
        fs::path link = c.swapped.string() + "-link";
        fs::create_symlink(m_root / "elsewhere", link);

        std::atomic<bool> stop{false};
        // The thread uses `stop`, `c` and `link` by reference and must be joined before they go
        // out of scope. No ASSERT may stand between here and the join: it would return from the
        // test with the thread still running, and destroying a joinable std::thread ends the
        // process.
        std::thread swapper([&] {
            // RENAME_EXCHANGE swaps the two names in one step, so neither is ever absent. After an
            // odd number of swaps the requested path runs through the link, after an even number
            // through the real folder.
            while (!stop.load())
                ::renameat2(AT_FDCWD, c.swapped.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE);
        });
        int served = 0;
        int escapes = 0;
        for (int i = 0; i < 20000; ++i) {
            AssetResponse response = serve_asset(m_scope, url_for(c.requested), std::nullopt);
            // A refusal is a correct answer while the link is in place, so it counts neither as
            // served nor as an escape.
            if (response.status != 200)
                continue;
            ++served;
            if (body_of(response) != "inside")
                ++escapes;
        }
        stop.store(true);
        swapper.join();
        EXPECT_EQ(escapes, 0);
        // If all requests had been refused, zero escapes would prove nothing.
        EXPECT_GT(served, 0); // the race really ran both ways
    }
}

// An error names the broken escape and the byte where its percent sign stands, counted from 0. In
// `/a.md%2` five bytes come first, hence byte 5; the quoted part is shorter than three characters
// when the text ends early.
TEST(PercentDecode, NamesTheMalformedEscapeAndItsPlace) {
    const std::pair<std::string, std::string> cases[] = {
        {"/a%20b", "/a b"},
        {"%E2%80%A6", "…"},
        {"/a%zz.md", "error: malformed percent-escape \"%zz\" at byte 2"},
        {"/a.md%2", "error: malformed percent-escape \"%2\" at byte 5"},
        {"%", "error: malformed percent-escape \"%\" at byte 0"},
        {"%g0", "error: malformed percent-escape \"%g0\" at byte 0"},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        auto decoded = percent_decode(text);
        EXPECT_EQ(decoded ? decoded.value() : "error: " + decoded.error(), expected);
    }
    // The same text reports byte 1 here and byte 2 above, because serve_asset takes off the
    // leading slash before decoding.
    AssetScope scope;
    EXPECT_EQ(serve_asset(scope, "/a%zz.md", std::nullopt).reason,
              "malformed percent-escape \"%zz\" at byte 1");
}

TEST(DecideRange, ReadsOneByteRange) {
    using Kind = RangeDecision::Kind;
    struct Case {
        const char* header;
        std::uint64_t size;
        Kind kind;
        std::uint64_t offset;
        std::uint64_t length;
    };
    // With size 10, `-4` asks for the last four bytes: offset 6, length 4. An end past the file is
    // cut, so `5-100` gives 5 bytes, and a suffix longer than the file gives the whole of it as a
    // partial answer. A well-formed range that covers no byte is Unsatisfiable. A header that
    // cannot be read as one range, including a reversed one or a number too large to hold, is
    // ignored and the whole file is sent.
    const Case cases[] = {
        {"bytes=0-0", 10, Kind::Partial, 0, 1},
        {"bytes=0-9", 10, Kind::Partial, 0, 10},
        {"bytes=3-", 10, Kind::Partial, 3, 7},
        {"bytes=5-100", 10, Kind::Partial, 5, 5},
        {"bytes=-4", 10, Kind::Partial, 6, 4},
        {"bytes=-40", 10, Kind::Partial, 0, 10},
        {"bytes= 2 - 3 ", 10, Kind::Partial, 2, 2},
        {"bytes=10-", 10, Kind::Unsatisfiable, 0, 0},
        {"bytes=10-20", 10, Kind::Unsatisfiable, 0, 0},
        {"bytes=-0", 10, Kind::Unsatisfiable, 0, 0},
        {"bytes=0-", 0, Kind::Unsatisfiable, 0, 0},
        {"bytes=5-2", 10, Kind::Whole, 0, 10},
        {"bytes=a-b", 10, Kind::Whole, 0, 10},
        {"bytes=1-2,4-5", 10, Kind::Whole, 0, 10},
        {"bytes=", 10, Kind::Whole, 0, 10},
        {"bytes=-", 10, Kind::Whole, 0, 10},
        {"items=0-1", 10, Kind::Whole, 0, 10},
        {"bytes=99999999999999999999-", 10, Kind::Whole, 0, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        auto d = decide_range(std::string_view(c.header), c.size);
        EXPECT_EQ(d.kind, c.kind);
        // Offset and length are compared just for partial answers; in the other rows those two
        // columns are not checked.
        if (c.kind == Kind::Partial) {
            EXPECT_EQ(d.offset, c.offset);
            EXPECT_EQ(d.length, c.length);
        }
    }
    EXPECT_EQ(decide_range(std::nullopt, 10).kind, Kind::Whole);
}

TEST(AssetScope, AdmitsTheDocumentFolderWithEverythingBelow) {
    AssetScope scope;
    ASSERT_TRUE(scope.admit_document_folder("/srv/docs/report.pdf").ok());
    // A second document from the same folder is accepted without adding a second entry.
    ASSERT_TRUE(scope.admit_document_folder("/srv/docs/other.pdf").ok());
    EXPECT_EQ(scope.folders(), std::vector<std::string>{"/srv/docs"});
    EXPECT_TRUE(scope.contains("/srv/docs/report.pdf"));
    EXPECT_TRUE(scope.contains("/srv/docs/img/a.png"));
    EXPECT_FALSE(scope.contains("/srv/other/b.png"));
    EXPECT_FALSE(scope.contains("/srv/a.png"));
    EXPECT_FALSE(scope.contains("/srv/docs-old/a.png"));
}

TEST(AssetScope, BareNamesAndRootsAdmitTheWorkingDirectoryOrRoot) {
    AssetScope scope;
    ASSERT_TRUE(scope.admit_document_folder("notes.md").ok());
    // A bare name has no folder part, so the working directory is admitted in its place.
    EXPECT_EQ(scope.folders(), std::vector<std::string>{fs::current_path().string()});
    // The length is given because the literal contains a NUL; without it the string would be just
    // "a", a valid bare name.
    EXPECT_FALSE(scope.admit_document_folder(std::string("a\0b/c.md", 8)).ok());
}

// A folder contains itself, and a longer path counts only when a separator follows the folder's
// text, so `/docsa` is not in `/docs`. An empty folder contains nothing, and the root takes in
// absolute paths but not `relative`.
TEST(PathIsWithin, ComparesOnSeparatorBoundaries) {
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"/docs", "/docs", true},   {"/docs/a", "/docs", true}, {"/docs-other/a", "/docs", false},
        {"/docsa", "/docs", false}, {"/do", "/docs", false},    {"/anything", "/", true},
        {"relative", "/", false},   {"/docs", "", false},
    };
    for (const auto& [path, folder, expected] : cases) {
        SCOPED_TRACE(std::string(path) + " in " + folder);
        EXPECT_EQ(path_is_within(path, folder), expected);
    }
}

} // namespace
} // namespace lumadoc::host
