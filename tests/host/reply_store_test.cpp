/*
 * Exercises the store that holds long command answers and hands them out in numbered pieces under
 * random names. put() returns a name and a piece count, with_piece() lends one piece to a
 * callback, and reading the last piece removes the answer. Age and crowding remove answers too, so
 * the tests drive time through a hand-moved clock and use four-byte pieces to make the cuts easy
 * to follow. Cutting, naming and the choice between a whole and a pieced reply are also tested on
 * their own.
 */
#include "host/commands/reply_store.hpp"

#include <gtest/gtest.h>

#include <set>

namespace lumadoc::host {
namespace {

using namespace std::chrono_literals;

// A clock the test moves by hand.
struct ManualClock {
    // The function from source() captures `this`, so the clock must outlive the store that uses it
    // and stay at the same address.
    ReplyStore::Clock::time_point now{};
    ReplyStore::Now source() {
        return [this] { return now; };
    }
};

// The piece, or nullopt when the store has none under that name and index.
std::optional<std::string> piece(ReplyStore& store, std::string_view name, std::size_t index) {
    // The callback copies the piece into `out`, so the result does not depend on the store keeping
    // the text; reading the last piece drops it.
    std::optional<std::string> out;
    if (!store.with_piece(name, index, [&out](std::string_view p) { out = std::string(p); }))
        return std::nullopt;
    return out;
}

ReplyStore::Stored put(ReplyStore& store, std::string text) {
    auto stored = store.put(std::move(text));
    EXPECT_TRUE(stored);
    // A failed put() is reported but cannot end the test from a function that returns a value, so
    // the caller gets an empty Stored.
    return stored.value_or(ReplyStore::Stored{});
}

TEST(ReplyStore, CutsPiecesOnlyBetweenWholeCharacters) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::size_t> ends;
    };
    // `ends` holds the offset just past each piece, for pieces of at most four bytes. In "ab" plus
    // two three-byte letters, offset 4 lies inside the first letter, so the cut moves back to 2;
    // from there 6 moves back to 5, and the rest ends at 8.
    const Case cases[] = {
        {"empty", "", {}},
        {"shorter than a piece", "abc", {3}},
        {"exactly one piece", "abcd", {4}},
        {"ASCII", "abcdefghij", {4, 8, 10}},
        {"two-byte letter across the cut", "abc\xC3\xA9xyz", {3, 7, 8}},
        {"three-byte letter across the cut", "ab\xED\x95\x9C\xEA\xB8\x80", {2, 5, 8}},
        {"four-byte letter across the cut", "a\xF0\x9D\x84\x9E\xF0\x9F\x98\x80", {1, 5, 9}},
        // Not UTF-8: no first byte within reach, so the cut stays where the size puts it.
        {"continuation bytes only", std::string(9, '\x80'), {4, 8, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(piece_ends(c.text, 4), c.ends);
    }
}

TEST(ReplyStore, GivesEachAnswerInPiecesToItsNameOnlyAndForgetsItAfterTheLast) {
    ManualClock clock;
    ReplyStore store(clock.source(), 4);
    // The cuts fall at 4, 7, 10, 14 and 15, because 8 and 11 would split a Korean letter. That
    // makes five pieces where plain division would give four.
    auto first = put(store, "{\"ok\":\"한글\"}"); // 15 bytes
    auto second = put(store, "{\"ok\":2}");
    EXPECT_NE(first.name, second.name);
    EXPECT_EQ(first.pieces, 5u);
    EXPECT_EQ(second.pieces, 2u);

    // Near misses: empty, far too short, the right length but not issued, one character too many,
    // one too few, and a real name behind a path prefix. A name must match in full.
    const std::string unknown[] = {"",
                                   "0",
                                   std::string(32, '0'),
                                   first.name + "0",
                                   first.name.substr(0, 31),
                                   "../" + first.name};
    for (const std::string& name : unknown) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(piece(store, name, 0));
    }
    // An index past the end fails without using up the answer, as the loop below still reads all
    // of it.
    EXPECT_FALSE(piece(store, first.name, first.pieces));

    std::string joined;
    for (std::size_t i = 0; i < first.pieces; ++i)
        joined += piece(store, first.name, i).value_or("?");
    EXPECT_EQ(joined, "{\"ok\":\"한글\"}");
    EXPECT_FALSE(piece(store, first.name, 0));
    // Reading the last piece forgets the answer even when earlier pieces were never asked for, so
    // piece 0 is gone on the next line.
    EXPECT_EQ(piece(store, second.name, 1), "\":2}");
    EXPECT_FALSE(piece(store, second.name, 0));
}

TEST(ReplyStore, DropsAnswersNotTakenInTimeOrCrowdedOut) {
    ManualClock clock;
    ReplyStore store(clock.source(), 4);
    auto stale = put(store, "stale");
    // "stale" is one second short of the limit when "fresh" arrives. One more second brings it to
    // exactly MAX_AGE, which already counts as too old.
    clock.now += ReplyStore::MAX_AGE - 1s;
    auto fresh = put(store, "fresh");
    clock.now += 1s;
    EXPECT_FALSE(piece(store, stale.name, 0));
    EXPECT_EQ(piece(store, fresh.name, 0), "fres");

    std::vector<std::string> names;
    // The `<=` puts one answer more than may wait at once.
    for (std::size_t i = 0; i <= ReplyStore::MAX_WAITING; ++i)
        names.push_back(put(store, std::to_string(i)).name);
    EXPECT_FALSE(piece(store, names.front(), 0)); // the oldest made room for the newest
    for (std::size_t i = 1; i < names.size(); ++i)
        EXPECT_EQ(piece(store, names[i], 0), std::to_string(i));
}

TEST(ReplyStore, NamesAreLongRandomHexAndNeverRepeat) {
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        auto name = random_name();
        ASSERT_TRUE(name);
        ASSERT_EQ(name->size(), 32u);
        EXPECT_EQ(name->find_first_not_of("0123456789abcdef"), std::string::npos) << *name;
        // insert() reports false in `second` when the name was already in the set.
        EXPECT_TRUE(seen.insert(*name).second) << *name;
    }
}

TEST(ReplyStore, AnswersLongerThanOnePieceGoInPieces) {
    // The limit is inclusive: a reply of exactly REPLY_PIECE_BYTES still goes whole, and one byte
    // more switches to pieces.
    const std::pair<std::size_t, ReplyForm> cases[] = {
        {0, ReplyForm::Whole},
        {REPLY_PIECE_BYTES, ReplyForm::Whole},
        {REPLY_PIECE_BYTES + 1, ReplyForm::Pieces},
    };
    for (const auto& [size, form] : cases) {
        SCOPED_TRACE(size);
        EXPECT_EQ(reply_form(std::string(size, 'x')), form);
    }
}

} // namespace
} // namespace lumadoc::host
