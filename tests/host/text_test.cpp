/*
 * Checks the UTF-8 validator and the function that replaces ill-formed bytes. Tables of hand-made
 * cases cover the limits of the encoding, then faults are slid through long text to meet the
 * block-wise path at different offsets. Random strings are finally judged by ICU as an independent
 * reference, which also ties the two functions together: replacement must leave a string unchanged
 * exactly when it is valid.
 */
#include "host/common/text.hpp"

#include <gtest/gtest.h>
#include <unicode/ustring.h>

#include <random>
#include <string>

namespace lumadoc::host {
namespace {

const std::string FFFD = "\xEF\xBF\xBD";

// Repeats whole strings, not bytes: five times "가" is 15 bytes. A count of zero gives an empty
// string, which the sliding test uses for its first position.
std::string repeat(const std::string& text, int count) {
    std::string out;
    for (int i = 0; i < count; ++i)
        out += text;
    return out;
}

struct ValidityCase {
    const char* name;
    std::string bytes;
    bool valid;
};

// Limits are tested from both sides. E0 A0 80 is the first three-byte form and E0 9F BF just below
// it is overlong; ED 9F BF is the last before the surrogates and ED A0 80 the first of them; F4 8F
// BF BF is U+10FFFF and F4 90 80 80 is one past it.
TEST(IsValidUtf8, AcceptsWellFormedAndRefusesEveryIllFormedShape) {
    const ValidityCase cases[] = {
        {"empty", "", true},
        {"ascii", "hello", true},
        {"two-byte", "\xC2\x80\xDF\xBF", true},
        {"three-byte bounds", "\xE0\xA0\x80\xEF\xBF\xBF", true},
        {"last before surrogates", "\xED\x9F\xBF", true},
        {"four-byte bounds", "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", true},
        {"long ascii run then hangul", std::string(40, 'a') + "가", true},
        {"overlong two-byte", "\xC0\xAF", false},
        {"overlong C1", "\xC1\xBF", false},
        {"overlong three-byte", "\xE0\x9F\xBF", false},
        {"overlong four-byte", "\xF0\x8F\xBF\xBF", false},
        {"high surrogate", "\xED\xA0\x80", false},
        {"low surrogate", "\xED\xBF\xBF", false},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", false},
        {"F5 lead", "\xF5\x80\x80\x80", false},
        {"FF byte", "\xFF", false},
        {"lone continuation", "\x80", false},
        {"truncated two-byte at end", "a\xC3", false},
        {"truncated three-byte at end", "\xE2\x82", false},
        {"truncated four-byte at end", "\xF0\x9F\x98", false},
        {"truncated inside text",
         "\xE2\x82"
         "abc",
         false},
        // The fast path looks at 16 bytes at a time: faults right after such a block must show.
        {"fault after ascii block", std::string(16, 'a') + "\x80", false},
        {"fault at end of mixed block", repeat("가", 5) + "a\xC3", false},
        {"sequence crossing a block edge", std::string(15, 'a') + "가" + std::string(20, 'b'),
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_valid_utf8(c.bytes), c.valid);
    }
}

TEST(IsValidUtf8, FindsFaultsAnywhereInLongText) {
    // Long inputs take the block-wise path: every fault must show wherever it falls relative to
    // the block edges, including inside the last bytes that the blocks leave over.
    const ValidityCase cases[] = {
        {"hangul", "가", true},
        {"emoji", "😀", true},
        {"lone continuation", "\x80", false},
        {"overlong", "\xC0\xAF", false},
        {"overlong three-byte", "\xE0\x9F\xBF", false},
        {"overlong four-byte", "\xF0\x8F\xBF\xBF", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", false},
        {"F5 lead", "\xF5\x80\x80\x80", false},
        {"truncated three-byte", "\xE2\x82", false},
        {"truncated four-byte", "\xF0\x9F\x98", false},
        {"lead alone", "\xE2", false},
        {"five bytes", "\xF0\x9F\x98\x80\x80", false},
    };
    // The ASCII filler shifts the piece by one byte a step and the Hangul filler by three. As 3
    // and 16 have no common factor, both bring it to each offset within a 16-byte block well
    // before 70 steps.
    const std::string fillers[] = {"a", "가"};
    for (const auto& c : cases) {
        for (const auto& filler : fillers) {
            for (int before = 0; before < 70; ++before) {
                std::string prefix = repeat(filler, before);
                SCOPED_TRACE(std::string(c.name) + " after " + std::to_string(before) + " " +
                             filler);
                // Here the piece is followed by ASCII, so a truncated sequence is broken by a
                // letter and not by the end of the input.
                EXPECT_EQ(is_valid_utf8(prefix + c.bytes + std::string(70, 'z')), c.valid);
                // Here the piece ends the input, so a cut sequence runs into the end. The 64
                // leading bytes fill four 16-byte blocks, which keeps the input long even when the
                // prefix is empty.
                EXPECT_EQ(is_valid_utf8(std::string(64, 'z') + prefix + c.bytes), c.valid);
            }
        }
    }
}

TEST(IsValidUtf8, AgreesWithIcuOnRandomBytes) {
    // Bytes drawn mostly from the ranges where UTF-8 faults live, so most strings are near-valid.
    const unsigned char pool[] = {'a',  ' ',  0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0,
                                  0xC1, 0xC2, 0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE, 0xEF,
                                  0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xFF, 0x00, 0x7F};
    // The fixed seed repeats the same strings on each run with the same library, so a failure can
    // be reproduced.
    std::mt19937 random(12345);
    std::uniform_int_distribution<std::size_t> length(0, 160);
    // The upper bound is inclusive, hence the minus one. The pool holds single bytes, so its size
    // is also its element count.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof pool - 1);
    std::uniform_int_distribution<int> valid_char(0, 3);
    const std::string valid_pieces[] = {"가", "é", "😀", "abcd"};
    for (int round = 0; round < 20000; ++round) {
        std::string bytes;
        std::size_t n = length(random);
        // The last piece may pass the drawn length: at a length of 160, a four-byte piece added at
        // 159 gives 163 bytes.
        while (bytes.size() < n) {
            // One draw in four adds a single pool byte. Otherwise a second, independent draw picks
            // the piece, so the piece at index 0 can come up too.
            if (valid_char(random) == 0)
                bytes += static_cast<char>(pool[pick(random)]);
            else
                bytes += valid_pieces[valid_char(random)];
        }
        UErrorCode status = U_ZERO_ERROR;
        int32_t needed = 0;
        // With no destination buffer ICU only measures the text. Well-formed, non-empty input then
        // ends in a buffer overflow status, so validity is read from the two bad-character codes
        // and not from general success.
        u_strFromUTF8(nullptr, 0, &needed, bytes.data(), static_cast<int32_t>(bytes.size()),
                      &status);
        bool icu_valid = status != U_INVALID_CHAR_FOUND && status != U_ILLEGAL_CHAR_FOUND;
        // The assertion stops at the first disagreement and prints the bytes that caused it.
        ASSERT_EQ(is_valid_utf8(bytes), icu_valid) << testing::PrintToString(bytes);
        ASSERT_EQ(replace_ill_formed_utf8(bytes) == bytes, icu_valid);
    }
}

struct ReplacementCase {
    const char* name;
    std::string bytes;
    std::string expected;
};

// A maximal subpart is the longest start of a sequence that could still have become valid. E1 80,
// E2, F0 91 92 and F1 BF are four such starts, so those eight bytes give four replacements. C0 can
// start nothing valid, so C0 AF gives two. The byte that breaks a sequence is not swallowed: the
// "A" after F1 BF stays.
TEST(ReplaceIllFormedUtf8, ReplacesEachMaximalSubpartWithOneReplacementCharacter) {
    const ReplacementCase cases[] = {
        {"well-formed stays", "a가😀", "a가😀"},
        {"empty", "", ""},
        // The examples of the Unicode standard for the recommended practice.
        {"mixed truncations", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
         "a" + FFFD + FFFD + FFFD + "b" + FFFD + "c" + FFFD + FFFD + "d"},
        {"overlongs", "\xC0\xAF\xE0\x80\xBF\xF0\x81\x82\x41", repeat(FFFD, 8) + "A"},
        {"surrogates", "\xED\xA0\x80\xED\xBF\xBF\xED\xAF\x41", repeat(FFFD, 8) + "A"},
        {"beyond range", "\xF4\x91\x92\x93\xFF\x41\x80\xBF\x42",
         repeat(FFFD, 5) + "A" + FFFD + FFFD + "B"},
        {"truncated sequences", "\xE1\x80\xE2\xF0\x91\x92\xF1\xBF\x41", repeat(FFFD, 4) + "A"},
        {"truncated at end", "x\xF0\x9F\x98", "x" + FFFD},
        {"fault after ascii block", std::string(16, 'a') + "\x80" + "b",
         std::string(16, 'a') + FFFD + "b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(replace_ill_formed_utf8(c.bytes), c.expected);
    }
}

} // namespace
} // namespace lumadoc::host
