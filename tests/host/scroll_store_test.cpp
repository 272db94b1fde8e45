/*
 * Tests how reading positions are keyed, kept, limited in number and saved to a JSON file. A key
 * comes from a document's path and modification time; begin_document() makes it current and
 * returns its saved offset, and record_offset() updates memory and writes the file when the
 * throttle allows. Switching documents, flushing and the close hook write whatever is still
 * pending. The fixture gives each test its own folder and a hand-moved clock, and many tests
 * compare the store's memory with the file to see whether a write took place. Lower-level tests
 * cover the parser, the serializer and the general state-file functions.
 */
#include "host/commands/scroll_store.hpp"

#include "host/common/state_file.hpp"

#include "tests/host/temp_folder.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

namespace lumadoc::host {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
// comparison or parse and not as an exception.
std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_text(const fs::path& path, const std::string& text) {
    // The temporary stream is closed at the end of the statement, so the text is in the file
    // before the next line reads it. Opening it also truncates what was there.
    std::ofstream(path, std::ios::binary) << text;
}

// A monotonic clock that moves only when the test says so.
struct FakeClock {
    MonotonicTime now{std::chrono::hours(1)};
    MonotonicClock clock() {
        // Captures `this`, so the clock must outlive each store made from it. In the fixture it
        // does, since the stores are locals of the test body.
        return [this] { return now; };
    }
};

class ScrollStoreTest : public testing::Test {
protected:
    // Loads from disk on each call, so a second call in one test acts as a restart of the program.
    ScrollStore make_store() { return ScrollStore::load(file(), m_clock.clock()); }
    // The "app" folder does not exist at first. Tests that put a file there by hand create the
    // folder themselves, while the others leave that to the first write.
    fs::path file() const { return scroll_file_path(m_folder.path() / "app"); }
    // Gives the offset in memory, or 0 when the key is absent. record_offset() never stores 0, so
    // the two do not get mixed up for recorded documents.
    std::uint32_t stored(const ScrollStore& store, const std::string& key) {
        auto found = store.entries().positions.find(key);
        return found == store.entries().positions.end() ? 0 : found->second;
    }
    // Reads the offset through the real parser. A missing file, a malformed one and an absent key
    // all give 0, so a nonzero result proves that a write has happened.
    std::uint32_t on_disk(const std::string& key) {
        auto entries = parse_scroll_file(read_text(file()));
        if (!entries)
            return 0;
        auto found = entries.value().positions.find(key);
        return found == entries.value().positions.end() ? 0 : found->second;
    }

    TempFolder m_folder;
    FakeClock m_clock;
};

// Pins exact keys: if the derivation changed, positions already saved under the old keys would no
// longer be found.
TEST(ScrollKey, MatchesKnownKeys) {
    EXPECT_EQ(scroll_key_for("C:\\Docs\\README.md", 1700000000), "9DAA69E8");
    EXPECT_EQ(scroll_key_for("C:\\Docs\\README.md", 0), "83ABA336");
}

TEST(ScrollKey, FoldsLetterCaseButNotOtherSpellingsOfAPath) {
    struct Case {
        const char* name;
        const char* a;
        const char* b;
        bool same;
    };
    // Paths are lowercased by the full Unicode rules before they are keyed. A capital sigma at the
    // end of a word becomes the final form, so "/ΟΔΟΣ" matches "/οδος" but not "/οδοσ", and "İ"
    // becomes "i" plus a combining dot. Slashes and relative paths are left as they are, so
    // another spelling of the same file gets another key.
    const Case cases[] = {
        {"ascii case", "C:\\DOCS\\readme.md", "C:\\Docs\\README.md", true},
        {"hangul has no case", "/문서/가.md", "/문서/가.md", true},
        {"forward slashes differ", "C:/Docs/README.md", "C:\\Docs\\README.md", false},
        {"relative path differs", "README.md", "C:\\Docs\\README.md", false},
        {"greek capitals", "/ΟΔΟΣ/Α", "/οδος/α", true},
        {"final sigma at end of word", "/ΟΔΟΣ", "/οδος", true},
        {"final sigma is not the medial form", "/ΟΔΟΣ", "/οδοσ", false},
        {"full mapping of dotted capital I", "/İ", "/i\xCC\x87", true},
        {"fullwidth letters", "/ＡＢ", "/ａｂ", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(scroll_key_for(c.a, 42) == scroll_key_for(c.b, 42), c.same);
    }
    // The time is part of the key, so a document changed in a later second starts without its old
    // position.
    EXPECT_NE(scroll_key_for("/a.md", 1), scroll_key_for("/a.md", 2));
}

TEST(ScrollKey, ReadsTheModificationTimeInWholeSeconds) {
    TempFolder folder;
    fs::path file = folder.path() / "a.md";
    write_text(file, "x");
    struct Case {
        const char* name;
        timespec time;
        std::int64_t seconds;
    };
    // Fractions are cut off, not rounded: 0.9 s past 1700000000 still gives 1700000000. Times
    // before 1970 become 0, the same value a missing file gives.
    const Case cases[] = {
        {"whole seconds", {1700000000, 0}, 1700000000},
        {"fraction dropped", {1700000000, 900000000}, 1700000000},
        {"before 1970", {-100, 0}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // utimensat takes the access time first and the modification time second; both are set to
        // the case's time.
        timespec times[2] = {c.time, c.time};
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
        EXPECT_EQ(modification_seconds(file.string()), c.seconds);
        EXPECT_EQ(scroll_key(file.string()), scroll_key_for(file.string(), c.seconds));
    }
    EXPECT_EQ(modification_seconds((folder.path() / "missing.md").string()), 0);
    // The explicit length keeps the zero byte inside the string; built from the literal alone it
    // would be just "a". Such a path gives 0 and is not cut short at the zero byte.
    EXPECT_EQ(modification_seconds(std::string("a\0b", 3)), 0);
}

TEST(ScrollFile, IsWrittenInTheDocumentedLayout) {
    ScrollEntries entries;
    entries.order = {"83ABA336", "9DAA69E8"};
    // The offsets are listed in the opposite order to the expected output, since the file sorts
    // them by key. "order" keeps its own sequence, because that decides which document is evicted
    // first.
    entries.positions = {{"9DAA69E8", 1250}, {"83ABA336", 40}};
    EXPECT_EQ(serialize_scroll_file(entries), "{\n"
                                              "  \"order\": [\n"
                                              "    \"83ABA336\",\n"
                                              "    \"9DAA69E8\"\n"
                                              "  ],\n"
                                              "  \"positions\": {\n"
                                              "    \"83ABA336\": 40,\n"
                                              "    \"9DAA69E8\": 1250\n"
                                              "  }\n"
                                              "}");
    EXPECT_EQ(serialize_scroll_file({}), "{\n  \"order\": [],\n  \"positions\": {}\n}");
}

TEST(ScrollFile, RejectsEveryMalformedShape) {
    struct Case {
        const char* name;
        const char* text;
    };
    // One bad value rejects the whole file; nothing is loaded in part. Offsets must be written as
    // plain whole numbers from 0 to 4294967295, so 1.0 and 1e2 fail despite their whole values,
    // and 4294967296 is one too large. A repeated top-level key is an error too.
    const Case cases[] = {
        {"empty", ""},
        {"not an object", "[]"},
        {"positions missing", R"({"order": ["A"]})"},
        {"order missing", R"({"positions": {"A": 1}})"},
        {"negative offset", R"({"order": ["A"], "positions": {"A": -1}})"},
        {"fractional offset", R"({"order": ["A"], "positions": {"A": 1.5}})"},
        {"offset written as float", R"({"order": ["A"], "positions": {"A": 1.0}})"},
        {"offset with exponent", R"({"order": ["A"], "positions": {"A": 1e2}})"},
        {"offset beyond 32 bits", R"({"order": ["A"], "positions": {"A": 4294967296}})"},
        {"offset as string", R"({"order": ["A"], "positions": {"A": "1"}})"},
        {"order not an array", R"({"order": "A", "positions": {}})"},
        {"order with a number", R"({"order": ["A", 1], "positions": {}})"},
        {"order with a nested array", R"({"order": ["A", ["B"]], "positions": {}})"},
        {"positions not an object", R"({"order": [], "positions": []})"},
        {"positions with a nested object", R"({"order": [], "positions": {"A": {}}})"},
        {"trailing comma", R"({"order": [], "positions": {},})"},
        {"top-level key twice", R"({"order": [], "positions": {}, "order": []})"},
        {"data after the object", R"({"order": [], "positions": {}} x)"},
        {"second object", R"({"order": [], "positions": {}}{})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(parse_scroll_file(c.text).ok());
    }
}

TEST(ScrollFile, AcceptsExtraKeysAndKeepsTheLastOfEqualPositions) {
    // Unknown top-level keys are skipped at any depth, and white space around the object is
    // allowed. "A" first gets the largest offset that fits in 32 bits and then 7, which replaces
    // it.
    auto entries = parse_scroll_file(
        R"( {"extra": {"deep": [[1]]}, "order": ["A", "B"],
             "positions": {"A": 4294967295, "B": 0, "A": 7}} )"
        "\n");
    ASSERT_TRUE(entries.ok());
    EXPECT_EQ(entries.value().order, (std::deque<std::string>{"A", "B"}));
    EXPECT_EQ(entries.value().positions.at("A"), 7u);
    EXPECT_EQ(entries.value().positions.at("B"), 0u);
}

// Times count from the first write. The report at 0.2 s changes memory alone and leaves the store
// dirty; the one at 1.1 s is past the one-second gap and writes the latest offset.
TEST_F(ScrollStoreTest, FirstReportWritesAtOnceThenAtMostOncePerSecond) {
    ScrollStore store = make_store();
    store.begin_document("AAAAAAAA", Tracking::On);
    store.record_offset(100);
    EXPECT_EQ(on_disk("AAAAAAAA"), 100u) << "the throttle starts open";
    EXPECT_FALSE(store.dirty());

    m_clock.now += 200ms;
    store.record_offset(200);
    EXPECT_EQ(on_disk("AAAAAAAA"), 100u);
    EXPECT_EQ(stored(store, "AAAAAAAA"), 200u);
    EXPECT_TRUE(store.dirty());

    m_clock.now += 900ms; // 1.1 s after the first write
    store.record_offset(300);
    EXPECT_EQ(on_disk("AAAAAAAA"), 300u);
    EXPECT_FALSE(store.dirty());
}

TEST_F(ScrollStoreTest, SwitchingDocumentsWritesPendingOffsetsBeforeTheLookup) {
    ScrollStore store = make_store();
    EXPECT_EQ(store.begin_document("AAAAAAAA", Tracking::On), 0u);
    store.record_offset(100);
    m_clock.now += 100ms;
    store.record_offset(150);
    EXPECT_EQ(on_disk("AAAAAAAA"), 100u);

    // Only 100 ms have passed since the last write, so it is the switch that saves 150 and not the
    // throttle. Saving comes before the lookup, and the return to the first document finds 150.
    EXPECT_EQ(store.begin_document("BBBBBBBB", Tracking::On), 0u);
    EXPECT_EQ(on_disk("AAAAAAAA"), 150u);
    EXPECT_EQ(store.begin_document("AAAAAAAA", Tracking::On), 150u);
}

TEST_F(ScrollStoreTest, IgnoresReportsThatBelongToNoTrackedDocument) {
    ScrollStore store = make_store();
    store.record_offset(100); // before any document
    EXPECT_TRUE(store.entries().positions.empty());

    store.begin_document("AAAAAAAA", Tracking::On);
    store.record_offset(0); // the top is never stored
    EXPECT_TRUE(store.entries().positions.empty());

    store.record_offset(40);
    // This document is current but untracked, so the report after it is dropped rather than
    // credited to the previous document.
    store.begin_document("SHORTDOC", Tracking::Off);
    store.record_offset(500);
    EXPECT_FALSE(store.entries().positions.contains("SHORTDOC"));
    EXPECT_FALSE(store.dirty());
    // A short document gets 0 even when an offset is stored for its key.
    EXPECT_EQ(store.begin_document("AAAAAAAA", Tracking::Off), 0u);
    EXPECT_EQ(store.begin_document("AAAAAAAA", Tracking::On), 40u);
}

TEST_F(ScrollStoreTest, EvictsTheFirstRecordedDocumentAtTheCap) {
    // Every switch writes; a folder that cannot be created makes those writes fail fast.
    fs::path blocker = m_folder.path() / "blocked";
    write_text(blocker, "");
    // Built from empty entries instead of load(), as there is no file to read. The entries in
    // memory are complete even though none of the writes succeed.
    ScrollStore store(scroll_file_path(blocker / "app"), {}, m_clock.clock());
    auto key = [](int i) {
        // Eight hexadecimal digits and the terminating zero fill the array exactly; key(200) is
        // "000000C8".
        char text[9];
        std::snprintf(text, sizeof text, "%08X", i);
        return std::string(text);
    };
    // Fills the store to its cap. An entry is added by the report, not by begin_document(), so
    // each round needs both calls.
    for (int i = 0; i < 200; ++i) {
        store.begin_document(key(i), Tracking::On);
        store.record_offset(10);
    }
    // Updating the oldest document does not move it to the back.
    store.begin_document(key(0), Tracking::On);
    store.record_offset(99);
    ASSERT_EQ(store.entries().order.size(), 200u);

    store.begin_document(key(200), Tracking::On);
    store.record_offset(10);
    EXPECT_EQ(store.entries().order.size(), 200u);
    EXPECT_EQ(store.entries().positions.size(), 200u);
    // key(0) was updated last but recorded first, and it is the one that goes. Eviction follows
    // the first recording, not the latest use.
    EXPECT_FALSE(store.entries().positions.contains(key(0)));
    EXPECT_EQ(store.entries().order.front(), key(1));
    EXPECT_EQ(store.entries().order.back(), key(200));
}

// The text of a scroll file with the given keys in "order" and offsets for `offset_keys`, each
// offset its key's number modulo 9 plus 1, written compactly as a crafted file would be.
std::uint32_t offset_for(const std::string& key) {
    // Skips the leading "K": "K299" gives 299 % 9 + 1 = 3. The result is 1 to 9, never 0, so it
    // differs from the 0 that stored() returns for an absent key. A key without digits after its
    // first letter would make stoul throw, so "NONE" appears in an order but never among the
    // offset keys.
    return static_cast<std::uint32_t>(std::stoul(key.substr(1)) % 9 + 1);
}

std::string compact_scroll_file(const std::vector<std::string>& order,
                                const std::vector<std::string>& offset_keys) {
    std::string text = R"({"order":[)";
    // The comma goes before each element but the first, so an empty list gives "[]" and still
    // parses.
    for (std::size_t i = 0; i < order.size(); ++i)
        text += (i ? ",\"" : "\"") + order[i] + "\"";
    text += R"(],"positions":{)";
    for (std::size_t i = 0; i < offset_keys.size(); ++i)
        text += (i ? ",\"" : "\"") + offset_keys[i] +
                "\":" + std::to_string(offset_for(offset_keys[i]));
    return text + "}}";
}

// The range excludes `end`: numbered_keys(5, 205) makes the 200 keys K5 to K204.
std::vector<std::string> numbered_keys(int first, int end) {
    std::vector<std::string> keys;
    for (int i = first; i < end; ++i)
        keys.push_back("K" + std::to_string(i));
    return keys;
}

TEST_F(ScrollStoreTest, LoadingKeepsOnlyTheNewestEntriesUpToTheCap) {
    struct Case {
        const char* name;
        std::vector<std::string> order;
        std::vector<std::string> offset_keys;
        std::vector<std::string> kept; // the loaded order
    };
    auto with = [](std::vector<std::string> keys, std::vector<std::string> more) {
        keys.insert(keys.end(), more.begin(), more.end());
        return keys;
    };
    // Loading counts back from the newest end of "order" until 200 keys are kept. In the last case
    // "NONE" has no offset and is skipped, K5 and K299 are taken from the end, and the earlier
    // K299 is a repeat. K298 down to K101 supply the other 198. Keys that have an offset but no
    // place in the order are dropped.
    const Case cases[] = {
        // Under the read limit, yet large enough to make every save take minutes when
        // inserting searched the members written so far.
        {"180000 entries", numbered_keys(0, 180000), numbered_keys(0, 180000),
         numbered_keys(179800, 180000)},
        {"205 entries", numbered_keys(0, 205), numbered_keys(0, 205), numbered_keys(5, 205)},
        {"200 entries stay as they are", numbered_keys(0, 200), numbered_keys(0, 200),
         numbered_keys(0, 200)},
        {"offsets nowhere in the order", {}, numbered_keys(0, 180000), {}},
        {"repeated and offsetless keys are skipped",
         with(numbered_keys(0, 300), {"K299", "K5", "NONE"}), numbered_keys(0, 300),
         with(numbered_keys(101, 299), {"K299", "K5"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directories(file().parent_path());
        std::string text = compact_scroll_file(c.order, c.offset_keys);
        // A text over the limit would be refused and load as empty, and the case that expects no
        // entries would then pass for the wrong reason.
        ASSERT_LE(text.size(), MAX_STATE_FILE_BYTES);
        write_text(file(), text);
        ScrollStore store = make_store();
        EXPECT_EQ(
            std::vector<std::string>(store.entries().order.begin(), store.entries().order.end()),
            c.kept);
        EXPECT_EQ(store.entries().positions.size(), c.kept.size());
        for (const std::string& key : c.kept)
            EXPECT_EQ(stored(store, key), offset_for(key));

        // The next new document evicts the oldest kept one and the file holds the rest.
        store.begin_document("NEW", Tracking::On);
        // The store is new in each round, so its throttle is open and this report writes at once
        // without moving the clock.
        store.record_offset(7);
        auto saved = parse_scroll_file(read_text(file()));
        ASSERT_TRUE(saved.ok());
        std::deque<std::string> expected(c.kept.begin(), c.kept.end());
        expected.push_back("NEW");
        // With 200 kept entries "NEW" is number 201 and pushes out the first; the case that kept
        // none ends with "NEW" alone.
        if (expected.size() > SCROLL_STORE_CAPACITY)
            expected.pop_front();
        EXPECT_EQ(saved.value().order, expected);
        EXPECT_EQ(saved.value().positions.size(), expected.size());
    }
}

// Sorting goes by bytes and not by a language's alphabet: "B" comes before "a", and "é", whose
// first UTF-8 byte is above the ASCII range, comes last.
TEST(ScrollFile, WritesPositionsSortedByKeyWhateverTheOrder) {
    ScrollEntries entries;
    entries.order = {"b", "a", "é", "B"};
    entries.positions = {{"b", 2}, {"a", 1}, {"é", 4}, {"B", 3}};
    EXPECT_EQ(
        serialize_scroll_file(entries),
        "{\n  \"order\": [\n    \"b\",\n    \"a\",\n    \"é\",\n    \"B\"\n  ],\n"
        "  \"positions\": {\n    \"B\": 3,\n    \"a\": 1,\n    \"b\": 2,\n    \"é\": 4\n  }\n}");
}

TEST_F(ScrollStoreTest, MalformedFileLoadsEmptyAndIsReplacedByTheNextWrite) {
    fs::create_directories(file().parent_path());
    write_text(file(), R"({"order": ["A"], "positions": {"A": 1.5}})");
    ScrollStore store = make_store();
    EXPECT_TRUE(store.entries().order.empty());
    EXPECT_TRUE(store.entries().positions.empty());
    // Loading leaves the rejected file as it was. It is replaced when a report has something to
    // save.
    EXPECT_EQ(read_text(file()), R"({"order": ["A"], "positions": {"A": 1.5}})");

    store.begin_document("BBBBBBBB", Tracking::On);
    store.record_offset(8);
    EXPECT_EQ(read_text(file()), "{\n  \"order\": [\n    \"BBBBBBBB\"\n  ],\n  \"positions\": {\n  "
                                 "  \"BBBBBBBB\": 8\n  }\n}");
}

TEST_F(ScrollStoreTest, ExtraTopLevelKeyIsNotWrittenBack) {
    fs::create_directories(file().parent_path());
    write_text(file(), R"({"order": ["A"], "positions": {"A": 3}, "extra": true})");
    ScrollStore store = make_store();
    // The known keys load normally beside the extra one. The next save is built from order and
    // positions alone, so "extra" disappears from the file.
    EXPECT_EQ(store.begin_document("A", Tracking::On), 3u);
    store.record_offset(4);
    EXPECT_EQ(read_text(file()),
              "{\n  \"order\": [\n    \"A\"\n  ],\n  \"positions\": {\n    \"A\": 4\n  }\n}");
}

TEST_F(ScrollStoreTest, OffsetsSurviveARestart) {
    {
        ScrollStore store = make_store();
        store.begin_document("AAAAAAAA", Tracking::On);
        store.record_offset(10);
        m_clock.now += 10ms;
        store.record_offset(777);
        // The second report came 10 ms after a write and is still pending; without this call 777
        // would exist in memory alone.
        store.flush();
    }
    ScrollStore reloaded = make_store();
    EXPECT_EQ(reloaded.begin_document("AAAAAAAA", Tracking::On), 777u);
}

TEST_F(ScrollStoreTest, CreatesTheFolderOnFirstWriteAndLeavesNoTemporaryFile) {
    ASSERT_FALSE(fs::exists(file().parent_path()));
    ScrollStore store = make_store();
    EXPECT_FALSE(fs::exists(file().parent_path())) << "loading creates nothing";
    store.begin_document("AAAAAAAA", Tracking::On);
    store.record_offset(1);
    EXPECT_TRUE(fs::exists(file()));
    // A default-constructed directory iterator is the end, so this counts the folder's entries.
    // One entry means that no helper file was left beside the saved one.
    auto names = std::distance(fs::directory_iterator(file().parent_path()), {});
    EXPECT_EQ(names, 1);
}

TEST_F(ScrollStoreTest, FailedWriteKeepsChangesPendingAndRetriesOnTheNextTrigger) {
    // A regular file where the application folder should be makes every write fail, even as root.
    fs::path blocker = m_folder.path() / "blocked";
    write_text(blocker, "");
    fs::path store_file = scroll_file_path(blocker / "app");
    ScrollStore store(store_file, {}, m_clock.clock());
    store.begin_document("AAAAAAAA", Tracking::On);
    // The failed write loses nothing: the offset stays in memory and the store stays dirty, which
    // is what makes later triggers try again.
    store.record_offset(10);
    EXPECT_TRUE(store.dirty());
    EXPECT_EQ(stored(store, "AAAAAAAA"), 10u);

    fs::remove(blocker);
    m_clock.now += 100ms; // no write has succeeded yet, so the next report tries at once
    store.record_offset(20);
    EXPECT_FALSE(store.dirty());
    EXPECT_NE(read_text(store_file).find("\"AAAAAAAA\": 20"), std::string::npos);

    // Failing again after a success: the switch and the close hook retry.
    fs::remove_all(blocker);
    write_text(blocker, "");
    // A write has succeeded by now, so the throttle applies again; two seconds get past it and the
    // next report really tries, and fails.
    m_clock.now += 2s;
    store.record_offset(30);
    EXPECT_TRUE(store.dirty());
    store.begin_document("BBBBBBBB", Tracking::On);
    EXPECT_TRUE(store.dirty());
    fs::remove(blocker);
    // The pending offset moves along with the store. The hook works on a ScrollState, which is why
    // the store is wrapped only here.
    ScrollState state(std::move(store));
    run_scroll_close_hook(&state);
    EXPECT_FALSE(state.with_store([](const ScrollStore& s) { return s.dirty(); }));
    EXPECT_NE(read_text(store_file).find("\"AAAAAAAA\": 30"), std::string::npos);
}

TEST_F(ScrollStoreTest, CloseHookWritesPendingOffsetsOnlyWhenSomethingChanged) {
    run_scroll_close_hook(nullptr); // no state registered: nothing happens

    ScrollState state(make_store());
    state.begin_document("AAAAAAAA", Tracking::On);
    state.record_offset(10);
    m_clock.now += 100ms;
    state.record_offset(20);
    EXPECT_EQ(on_disk("AAAAAAAA"), 10u);

    run_scroll_close_hook(&state); // the close request
    EXPECT_EQ(on_disk("AAAAAAAA"), 20u);
    // Removing the file makes a further write visible: if the second hook call saved again, the
    // file would be back.
    fs::remove(file());
    run_scroll_close_hook(&state); // the destruction: nothing new to write
    EXPECT_FALSE(fs::exists(file()));
    // The hook neither clears the current document nor the offsets.
    EXPECT_EQ(state.with_store([](const ScrollStore& s) { return *s.current(); }), "AAAAAAAA");
}

// Each failure gives a value-initialized result, 0 for int. The parser accepts "7" alone, so a
// result of 7 proves that the text was read and parsed.
TEST(StateFile, FallsBackToDefaultsAndRefusesOversizedFiles) {
    TempFolder folder;
    auto parse_number = [](std::string_view text) -> Result<int> {
        if (text == "7")
            return 7;
        return make_error("not seven");
    };
    fs::path path = folder.path() / "state.json";
    EXPECT_EQ(load_state_or_default<int>(path, parse_number), 0); // missing
    write_text(path, "8");
    EXPECT_EQ(load_state_or_default<int>(path, parse_number), 0); // malformed
    write_text(path, "7");
    EXPECT_EQ(load_state_or_default<int>(path, parse_number), 7);
    // The last argument is the largest size allowed in bytes. The same one-byte file that loaded
    // on the line before is over a limit of 0.
    EXPECT_EQ(load_state_or_default<int>(path, parse_number, 0), 0);       // too large
    EXPECT_EQ(load_state_or_default<int>(folder.path(), parse_number), 0); // a folder
}

TEST(StateFile, SaveReplacesTheWholeFileAndCreatesMissingFolders) {
    TempFolder folder;
    fs::path path = folder.path() / "a" / "b" / "state.json";
    ASSERT_TRUE(save_state_file(path, "long old contents").ok());
    // The second text is shorter than the first, so any leftover of the old contents would show in
    // the comparison.
    ASSERT_TRUE(save_state_file(path, "new").ok());
    EXPECT_EQ(read_text(path), "new");
    EXPECT_EQ(std::distance(fs::directory_iterator(path.parent_path()), {}), 1);

    fs::path under_file = path / "state.json"; // its folder would be a regular file
    // A parent that is a regular file cannot be created as a folder, so the save reports an error
    // and leaves that file's contents alone.
    auto result = save_state_file(under_file, "x");
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(read_text(path), "new");
}

} // namespace
} // namespace lumadoc::host
