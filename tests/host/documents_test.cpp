/*
 * Checks how documents are opened: line counting, the size rule that decides whether a scroll
 * offset is tracked, and the calls that open text and binary documents. The fixture joins a
 * temporary folder, a scroll store, an admission callback that records what it is asked, and a
 * captured logger, so side effects can be checked beside results. A successful open makes its
 * document current and later offsets are recorded against that one, so the order of opens and
 * records matters. A failed open has to leave the current document alone.
 */
#include "host/commands/documents.hpp"
#include "host/common/text.hpp"

#include "tests/host/temp_folder.hpp"

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <sys/stat.h>

namespace lumadoc::host {
namespace {

namespace fs = std::filesystem;

void write_bytes(const fs::path& path, const std::string& bytes) {
    // Binary mode keeps line feeds and odd bytes exactly as given. The temporary stream closes at
    // the end of the statement, so the file is complete when the caller opens it.
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string repeat(const std::string& text, int count) {
    std::string out;
    for (int i = 0; i < count; ++i)
        out += text;
    return out;
}

TEST(CountLines, CountsLineFeedsAndAnOpenLastLine) {
    struct Case {
        const char* name;
        std::string text;
        std::size_t lines;
    };
    // Each line feed ends a line, and anything after the last one counts as one more. "a\nb" has
    // one feed and an open "b", giving 2; "a\nb\n" has two feeds and nothing open, also 2. A
    // carriage return is ordinary text, so in "a\n\r" it forms an open second line.
    const Case cases[] = {
        {"empty", "", 0},
        {"single line feed", "\n", 1},
        {"one line without break", "a", 1},
        {"two lines without final break", "a\nb", 2},
        {"two lines with final break", "a\nb\n", 2},
        {"crlf counts as one break", "a\r\nb\r\n", 2},
        {"empty lines", "\n\n\n", 3},
        {"lone carriage return after last break", "a\n\r", 2},
        {"carriage returns alone do not break", "a\rb\rc", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(count_lines(c.text), c.lines);
    }
}

TEST(TrackingForText, TracksFrom512BytesOr50Lines) {
    struct Case {
        const char* name;
        std::string text;
        Tracking tracking;
    };
    // Reaching either limit is enough. The hangul row holds 170 syllables of three bytes plus one
    // letter, 511 bytes, which shows that the length is in bytes. The line rows stay well under
    // 512 bytes, at most 150, so only their line count can switch tracking on.
    const Case cases[] = {
        {"empty", "", Tracking::Off},
        {"511 bytes on one line", std::string(511, 'a'), Tracking::Off},
        {"512 bytes on one line", std::string(512, 'a'), Tracking::On},
        {"511 bytes of hangul and ascii", repeat("가", 170) + "a", Tracking::Off},
        {"49 lines", repeat("a\n", 49), Tracking::Off},
        {"50 lines with final break", repeat("a\n", 50), Tracking::On},
        {"50 lines without final break", repeat("a\n", 49) + "a", Tracking::On},
        {"49 lines ended by crlf", repeat("a\r\n", 49), Tracking::Off},
        {"50 lines ended by crlf", repeat("a\r\n", 50), Tracking::On},
        {"50 empty lines", std::string(50, '\n'), Tracking::On},
        {"single line feed", "\n", Tracking::Off},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tracking_for_text(c.text), c.tracking);
    }
}

// Captures the records of the host's named logger.
class LogCapture {
public:
    // The sink keeps the latest 16 records and overwrites older ones.
    LogCapture() : m_sink(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16)) {
        // Registering a name that is already taken throws, so a logger left under this name has to
        // go first.
        spdlog::drop("lumadoc_lib");
        auto logger = std::make_shared<spdlog::logger>("lumadoc_lib", m_sink);
        // A new logger drops records below info; trace lets the tests see those as well.
        logger->set_level(spdlog::level::trace);
        spdlog::register_logger(logger);
    }
    ~LogCapture() { spdlog::drop("lumadoc_lib"); }
    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        // The payload is the bare message, before a formatter adds time and level, so expected
        // texts can be compared directly.
        for (const auto& record : m_sink->last_raw())
            out.emplace_back(record.payload.data(), record.payload.size());
        return out;
    }

private:
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> m_sink;
};

class ReadMarkdownTest : public testing::Test {
protected:
    ReadMarkdownTest() : m_scroll(ScrollStore(m_folder.path() / "state" / "scroll.json")) {}

    std::string file(const std::string& name, const std::string& bytes) {
        fs::path path = m_folder.path() / name;
        write_bytes(path, bytes);
        return path.string();
    }
    // Admits everything and keeps a copy of each path, since a string_view may not outlive the
    // call. The callback holds a pointer to the fixture and so must not be used after the test
    // ends.
    FolderAdmission admit_all() {
        return [this](std::string_view path) {
            m_admitted.emplace_back(path);
            return Result<void>();
        };
    }
    std::optional<std::string> current() const {
        return m_scroll.with_store([](const ScrollStore& store) { return store.current(); });
    }

    // Has to stay declared before m_scroll: members are built in this order, and the store's path
    // is taken from the folder.
    TempFolder m_folder;
    ScrollState m_scroll;
    std::vector<std::string> m_admitted;
    LogCapture m_log;
};

TEST_F(ReadMarkdownTest, ReturnsTextFolderNameAndLogsOnlyOtherEncodings) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string content;
        std::vector<std::string> log;
    };
    std::string cp949 = m_folder.path().string() + "/cp949.md";
    std::string lossy = m_folder.path().string() + "/lossy.md";
    // The byte order mark is removed from the content without a log record. B0 A1 is not valid
    // UTF-8 but is 가 in CP949. 81 followed by a space is valid in neither, so the bad byte becomes
    // U+FFFD, written EF BF BD, and the text around it survives.
    const Case cases[] = {
        {"utf8.md", "# 제목\n", "# 제목\n", {}},
        {"bom.md", "\xEF\xBB\xBF# 제목\n", "# 제목\n", {}},
        {"empty.md", "", "", {}},
        {"cp949.md", "\xB0\xA1", "가", {cp949 + ": CP949 로 읽음"}},
        {"lossy.md", "a\x81\x20", "a\xEF\xBF\xBD ", {lossy + ": UTF-8(손실) 로 읽음"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        spdlog::get("lumadoc_lib")->flush();
        // Marks where this row's records begin. It works only while the test logs fewer than 16
        // records in all, because a full ring buffer stops growing and new records would no longer
        // lie past this index.
        auto before = m_log.messages().size();
        std::string path = file(c.name, c.bytes);
        auto document = read_markdown(path, admit_all(), m_scroll);
        ASSERT_TRUE(document.ok()) << document.error();
        EXPECT_EQ(document.value().content, c.content);
        EXPECT_EQ(document.value().dir, m_folder.path().string());
        EXPECT_EQ(document.value().name, c.name);
        EXPECT_EQ(document.value().scroll, 0u);
        auto messages = m_log.messages();
        EXPECT_EQ(
            std::vector<std::string>(messages.begin() + static_cast<long>(before), messages.end()),
            c.log);
        // The callback is given the path of the document, not the folder returned in dir.
        EXPECT_EQ(m_admitted.back(), path);
        EXPECT_EQ(current(), scroll_key(path));
    }
}

TEST_F(ReadMarkdownTest, GivesTheSavedOffsetOnlyToTrackedDocuments) {
    // 512 and 511 bytes on a single line fall on either side of the tracking limit.
    std::string long_doc = file("long.md", std::string(512, 'a'));
    std::string short_doc = file("short.md", std::string(511, 'a'));
    m_scroll.begin_document(scroll_key(long_doc), Tracking::On);
    m_scroll.record_offset(640);
    // Tracking is forced on here so that 320 really is stored for the short document. The 0 read
    // back later then shows that the saved offset is withheld, not that there was none.
    m_scroll.begin_document(scroll_key(short_doc), Tracking::On);
    m_scroll.record_offset(320);

    EXPECT_EQ(read_markdown(long_doc, admit_all(), m_scroll).value().scroll, 640u);
    EXPECT_EQ(read_markdown(short_doc, admit_all(), m_scroll).value().scroll, 0u);
    m_scroll.record_offset(999); // belongs to the short document, which is not tracked
    EXPECT_EQ(read_markdown(short_doc, admit_all(), m_scroll).value().scroll, 0u);
    // Finding 320 here shows that 999 was not stored and that opening the document untracked did
    // not erase its earlier entry.
    EXPECT_EQ(m_scroll.with_store([&](const ScrollStore& s) {
        return s.entries().positions.at(scroll_key(short_doc));
    }),
              320u);
}

TEST_F(ReadMarkdownTest, FailuresKeepTheCurrentDocument) {
    // This successful open supplies the current document that every failure below has to preserve.
    std::string opened = file("opened.md", "text");
    ASSERT_TRUE(read_markdown(opened, admit_all(), m_scroll).ok());
    std::string missing = m_folder.path().string() + "/missing.md";
    std::string folder = m_folder.path().string();
    // A pipe is refused at once instead of waiting for a writer that never comes.
    std::string pipe = m_folder.path().string() + "/pipe.md";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    struct Case {
        const char* name;
        std::string path;
        FolderAdmission admit;
        std::string error;
    };
    // Sparse: the size alone refuses it, before anything is read.
    std::string huge = file("huge.md", "");
    // One byte over the limit is reported as 257 MB, so the size is rounded up; rounding to the
    // nearest would print 256 MB on both sides of the message.
    fs::resize_file(huge, MAX_MARKDOWN_BYTES + 1);
    // The name is far longer than file systems accept, so the open fails, and the error has to
    // quote only the first MAX_MESSAGE_VALUE_BYTES of the path followed by an ellipsis.
    std::string long_name = m_folder.path().string() + "/" + std::string(50000, 'n') + ".md";
    FolderAdmission refuse = [](std::string_view) { return Result<void>(make_error("no way")); };
    // The embedded NUL row passes its length explicitly, since a string built from the bare
    // literal would end at "a". The last row names a readable file, so only the callback can cause
    // its failure.
    const Case cases[] = {
        {"missing file", missing, admit_all(),
         missing + ": No such file or directory (os error 2)"},
        {"larger than the limit", huge, admit_all(),
         huge +
             ": 파일이 너무 큽니다: 257 MB (최대 256 MB) — file too large: 257 MB (limit 256 MB)"},
        {"very long path", long_name, admit_all(),
         long_name.substr(0, MAX_MESSAGE_VALUE_BYTES) + "…: File name too long (os error 36)"},
        {"folder", folder, admit_all(), folder + ": Is a directory (os error 21)"},
        {"embedded nul", std::string("a\0b", 3), admit_all(),
         std::string("a\0b", 3) + ": Invalid argument (os error 22)"},
        {"named pipe", pipe, admit_all(), pipe + ": Invalid argument (os error 22)"},
        {"admission refused", opened, refuse, "asset scope 등록 실패: no way"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto document = read_markdown(c.path, c.admit, m_scroll);
        ASSERT_FALSE(document.ok());
        EXPECT_EQ(document.error(), c.error);
        EXPECT_EQ(current(), scroll_key(opened));
    }
}

TEST_F(ReadMarkdownTest, RelativePathErrorNamesThePathAsReceived) {
    // The path is resolved against the directory the tests run in, hence a folder name unlikely to
    // exist there. The error must not show an absolute form of it.
    auto document = read_markdown("no-such-dir-lumadoc/a.md", admit_all(), m_scroll);
    ASSERT_FALSE(document.ok());
    EXPECT_EQ(document.error(), "no-such-dir-lumadoc/a.md: No such file or directory (os error 2)");
}

TEST_F(ReadMarkdownTest, BinaryDocumentsAreAlwaysTrackedAndNeverRead) {
    // One byte is far below the text limit, yet offset 55 comes back on the second open, so the
    // size rule is not applied to binary documents.
    std::string tiny = file("tiny.hwp", "x");
    auto first = open_binary(tiny, admit_all(), m_scroll);
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(first.value(), 0u);
    m_scroll.record_offset(55);
    EXPECT_EQ(open_binary(tiny, admit_all(), m_scroll).value(), 55u);

    std::string missing = m_folder.path().string() + "/missing.hwp";
    // A missing binary file is not an error here: the open succeeds with offset 0 and the path
    // becomes current.
    EXPECT_EQ(open_binary(missing, admit_all(), m_scroll).value(), 0u);
    EXPECT_EQ(current(), scroll_key_for(missing, 0));

    FolderAdmission refuse = [](std::string_view) { return Result<void>(make_error("no way")); };
    auto refused = open_binary(tiny, refuse, m_scroll);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "asset scope 등록 실패: no way");
    // The refused open names another document than the current one, so this fails if the switch
    // happens before admission has succeeded.
    EXPECT_EQ(current(), scroll_key_for(missing, 0));
}

} // namespace
} // namespace lumadoc::host
