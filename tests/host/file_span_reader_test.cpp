/*
 * Reads served file spans back and compares them with the bytes that were written. Each test
 * writes a file, admits it to an AssetScope, asks serve_asset for a range, takes the
 * FileSpanReader out of the answer and empties it through drain. A sparse 64 GiB file covers
 * offsets far beyond 32 bits and the bound on each piece. A 200,000-byte pattern file covers exact
 * slices and files that change size between the answer and the read.
 */
#include "host/app/asset_scope.hpp"
#include "host/app/asset_server.hpp"
#include "host/app/file_span_reader.hpp"
#include "tests/host/asset_url.hpp"
#include "tests/host/temp_folder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumadoc::host {
namespace {

namespace fs = std::filesystem;

// Names are compared with their case. A missing header gives nullopt, which equals no string, so
// the caller's EXPECT_EQ fails instead of reading a value that is not there.
std::optional<std::string> header(const AssetResponse& response, std::string_view name) {
    for (const auto& [key, value] : response.headers)
        if (key == name)
            return value;
    return std::nullopt;
}

// What came out of a reader: the bytes (up to a cap), the largest piece, and the error if any.
struct Drained {
    std::string bytes;
    std::uint64_t total = 0;
    std::size_t largest = 0;
    bool ended = false; // read returned 0: the reader says the span is complete
    std::optional<std::string> error;
};

// Reads with a buffer of `buffer_size` until the span ends, an error, or at least `limit` bytes;
// the limit keeps a reader that runs past its span from filling memory.
Drained drain(FileSpanReader& reader, std::size_t buffer_size, std::uint64_t limit) {
    Drained out;
    std::vector<char> buffer(buffer_size);
    // The limit is checked before each read, so the total may pass it by part of one piece. To see
    // the end of a span of N bytes the limit must be above N, or the loop stops before the read
    // that returns 0.
    while (out.total < limit) {
        auto got = reader.read(buffer);
        if (!got) {
            out.error = got.error();
            break;
        }
        if (got.value() == 0) {
            out.ended = true;
            break;
        }
        out.bytes.append(buffer.data(), got.value());
        out.total += got.value();
        out.largest = std::max(out.largest, got.value());
    }
    return out;
}

// Bytes that differ from their neighbours, so a piece read from the wrong offset shows.
std::string pattern(std::size_t size) {
    // i * 7 alone repeats every 256 bytes; adding i / 251 shifts the sequence, so equal positions
    // in neighbouring blocks differ. Byte 0 is 0, byte 1 is 7, and byte 256 is (1792 + 1) % 256 =
    // 1 instead of 0 again.
    std::string out(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        out[i] = static_cast<char>((i * 7 + i / 251) % 256);
    return out;
}

// Larger than the reader's own limit, so a piece that stays within CHUNK_LIMIT was bounded by the
// reader and not by the buffer.
constexpr std::size_t WIDE_BUFFER = 4 * FileSpanReader::CHUNK_LIMIT;

TEST(FileSpanReader, ServesRangesOfAFileFarLargerThanMemoryInBoundedPieces) {
    constexpr std::uint64_t SIZE = 64ULL << 30;
    constexpr std::uint64_t MIDDLE = 40ULL << 30;
    TempFolder folder("lumadoc-span");
    const fs::path file = folder.path() / "huge.bin";
    {
        FileHandle out(::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
        ASSERT_GE(out.get(), 0);
        // Growing the file this way writes no data: the new range reads as zeros, and on a sparse
        // file system only the three markers written below take up blocks.
        if (::ftruncate(out.get(), static_cast<off_t>(SIZE)) != 0)
            GTEST_SKIP() << "the file system refuses a 64 GiB file";
        auto put = [&](std::string_view text, std::uint64_t at) {
            return ::pwrite(out.get(), text.data(), text.size(), static_cast<off_t>(at)) ==
                   static_cast<ssize_t>(text.size());
        };
        ASSERT_TRUE(put("HEAD", 0) && put("MIDDLE", MIDDLE) && put("TAIL", SIZE - 4));
        struct stat info {};
        ASSERT_EQ(::fstat(out.get(), &info), 0);
        // st_blocks counts units of 512 bytes. More than 64 MiB in use means the holes were really
        // allocated, and the test is skipped rather than left to fill the disk.
        if (static_cast<std::uint64_t>(info.st_blocks) * 512 > (64ULL << 20))
            GTEST_SKIP() << "the file system does not keep the file sparse";
    }
    AssetScope scope;
    ASSERT_TRUE(scope.admit_document_folder(file.string()).ok());

    using namespace std::string_literals;
    // Both ends of a range are included, so MIDDLE - 2 to MIDDLE + 8 is 11 bytes: two zeros, the
    // six letters and three zeros.
    const std::string mid = std::to_string(MIDDLE - 2) + "-" + std::to_string(MIDDLE + 8);
    struct Case {
        const char* name;
        std::string range;
        std::uint64_t length;
        std::string content_range;
        std::string head; // the body's first bytes
        std::string tail; // the body's last bytes; empty: the body is too long to read through
    };
    // The s suffix keeps the zero bytes inside the expected strings, which a plain literal would
    // cut at the first one. The suffix range starts at 68719476736 - 200000 = 68719276736.
    const Case cases[] = {
        {"open-ended from the start", "bytes=0-", SIZE, "bytes 0-68719476735/68719476736",
         "HEAD\0\0"s, ""},
        {"eleven bytes deep inside", "bytes=" + mid, 11, "bytes " + mid + "/68719476736",
         "\0\0MIDDLE\0\0\0"s, "\0\0MIDDLE\0\0\0"s},
        {"suffix over several pieces", "bytes=-200000", 200000,
         "bytes 68719276736-68719476735/68719476736", "\0\0\0\0"s, "\0TAIL"s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AssetResponse answer = serve_asset(scope, url_for(file), c.range);
        ASSERT_EQ(answer.status, 206);
        EXPECT_EQ(header(answer, "Content-Length"), std::to_string(c.length));
        EXPECT_EQ(header(answer, "Content-Range"), c.content_range);

        FileSpanReader reader = answer.take_body();
        EXPECT_EQ(reader.length(), c.length);
        const bool whole = !c.tail.empty();
        // A span read to its end gets one byte more than its length as the limit, which leaves
        // room for the final read that returns 0. The 64 GiB span is left after about three full
        // pieces.
        Drained body =
            drain(reader, WIDE_BUFFER, whole ? c.length + 1 : 3 * FileSpanReader::CHUNK_LIMIT);
        ASSERT_FALSE(body.error) << *body.error;
        EXPECT_GT(body.largest, 0u);
        EXPECT_LE(body.largest, FileSpanReader::CHUNK_LIMIT);
        EXPECT_EQ(body.bytes.substr(0, c.head.size()), c.head);
        EXPECT_EQ(reader.remaining(), c.length - body.total);
        if (whole) {
            EXPECT_TRUE(body.ended);
            EXPECT_EQ(body.total, c.length);
            ASSERT_GE(body.bytes.size(), c.tail.size());
            EXPECT_EQ(body.bytes.substr(body.bytes.size() - c.tail.size()), c.tail);
        }
    }
}

// Gives each test its own folder with a 200,000-byte pattern file already admitted to the scope.
// m_bytes is the reference copy that served slices are compared with; it is initialised before
// SetUp writes it out.
class SmallFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_file = m_folder.path() / "pattern.bin";
        std::ofstream(m_file, std::ios::binary) << m_bytes;
        ASSERT_TRUE(m_scope.admit_document_folder(m_file.string()).ok());
    }

    TempFolder m_folder{"lumadoc-span"};
    fs::path m_file;
    AssetScope m_scope;
    const std::string m_bytes = pattern(200'000);
};

TEST_F(SmallFileTest, HandsOutExactlyTheRequestedBytes) {
    struct Case {
        std::optional<std::string> range;
        std::size_t buffer;
        int status;
        std::size_t offset;
        std::size_t length;
    };
    // Offset and length are what the range must resolve to: "3-12" is 10 bytes, "65530-131080" is
    // 65551 bytes across two 64 KiB boundaries, and "-70000" starts at 200000 - 70000 = 130000.
    // Without a range the whole file comes with status 200.
    const Case cases[] = {
        {"bytes=3-12", WIDE_BUFFER, 206, 3, 10},
        {"bytes=3-12", 4, 206, 3, 10},
        {"bytes=65530-131080", WIDE_BUFFER, 206, 65530, 65551},
        {"bytes=1000-", 4093, 206, 1000, 199'000},
        {"bytes=-70000", WIDE_BUFFER, 206, 130'000, 70'000},
        {"bytes=199999-", WIDE_BUFFER, 206, 199'999, 1},
        {std::nullopt, WIDE_BUFFER, 200, 0, 200'000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.range.value_or("no range") + ", buffer " + std::to_string(c.buffer));
        AssetResponse answer = serve_asset(m_scope, url_for(m_file), c.range);
        ASSERT_EQ(answer.status, c.status);
        FileSpanReader reader = answer.take_body();
        Drained body = drain(reader, c.buffer, m_bytes.size() + 1);
        ASSERT_FALSE(body.error) << *body.error;
        EXPECT_TRUE(body.ended);
        EXPECT_LE(body.largest, std::min(c.buffer, FileSpanReader::CHUNK_LIMIT));
        EXPECT_EQ(body.bytes, m_bytes.substr(c.offset, c.length));
    }
}

TEST_F(SmallFileTest, AFileChangedAfterTheAnswerStillEndsAtTheAnnouncedLength) {
    struct Case {
        const char* name;
        std::uintmax_t new_size;
        bool fails; // the file is now shorter than the span announced
        std::size_t delivered;
    };
    // The answer covers bytes 100 to 180099 of the 200000 written.
    const Case cases[] = {
        {"shrunk inside the span", 150'000, true, 150'000 - 100},
        {"emptied", 0, true, 0},
        {"shrunk to the span's end", 180'100, false, 180'000},
        {"grown", 300'000, false, 180'000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous row left the file at another size, so all 200,000 bytes are written again
        // before the next answer is made.
        std::ofstream(m_file, std::ios::binary | std::ios::trunc) << m_bytes;
        AssetResponse answer = serve_asset(m_scope, url_for(m_file), "bytes=100-180099");
        ASSERT_EQ(answer.status, 206);
        // The size changes after the answer has announced 180,000 bytes and before the first read.
        // Cut to 150,000, the file still holds 149,900 bytes of the span, and those must arrive
        // before the error; at 180,100 it ends exactly where the span does.
        fs::resize_file(m_file, c.new_size);

        FileSpanReader reader = answer.take_body();
        Drained body = drain(reader, WIDE_BUFFER, m_bytes.size() + 1);
        EXPECT_EQ(body.error.has_value(), c.fails);
        EXPECT_EQ(body.ended, !c.fails);
        EXPECT_EQ(body.bytes, m_bytes.substr(100, c.delivered));
        if (c.fails) {
            // A second try fails as well instead of reporting the end of the span.
            std::vector<char> buffer(16);
            EXPECT_FALSE(reader.read(buffer).ok());
        }
    }
}

} // namespace
} // namespace lumadoc::host
