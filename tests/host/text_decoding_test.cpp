/*
 * Feeds raw bytes to the decoder and checks both the text that comes out and the encoding it
 * reports. The cases fix the order of the attempts: one leading byte-order mark is dropped,
 * well-formed UTF-8 wins, then code page 949 if the whole input fits it, and otherwise UTF-8 with
 * replacements. The labels and the strict code page decoder, which gives no value on failure, are
 * also checked alone.
 */
#include "host/commands/text_decoding.hpp"

#include <gtest/gtest.h>

#include <string>

namespace lumadoc::host {
namespace {

// The UTF-8 bytes of U+FFFD. The cut sequence E2 82 gives one of them, the surrogate ED A0 80
// three.
const std::string FFFD = "\xEF\xBF\xBD";

struct DecodeCase {
    const char* name;
    std::string bytes;
    std::string text;
    TextEncoding encoding;
};

TEST(DecodeText, PicksUtf8ThenCodePage949ThenLossyUtf8) {
    const DecodeCase cases[] = {
        {"empty", "", "", TextEncoding::Utf8},
        {"byte-order mark only", "\xEF\xBB\xBF", "", TextEncoding::Utf8},
        {"byte-order mark and text", "\xEF\xBB\xBF# 제목\n", "# 제목\n", TextEncoding::Utf8},
        {"second mark stays", "\xEF\xBB\xBF\xEF\xBB\xBFx", "\xEF\xBB\xBFx", TextEncoding::Utf8},
        {"utf-8 hangul and emoji", "가나다 😀", "가나다 😀", TextEncoding::Utf8},
        {"utf-16 mark is ordinary bytes", "\xFF\xFE", FFFD + FFFD, TextEncoding::Utf8Lossy},
        {"code page 949 syllable", "\xB0\xA1", "가", TextEncoding::Cp949},
        {"code page 949 with ascii", "# \xC1\xA6\xB8\xF1\n", "# 제목\n", TextEncoding::Cp949},
        {"mark dropped before code page test", "\xEF\xBB\xBF\xB0\xA1", "가", TextEncoding::Cp949},
        {"code page 949 extension syllable", "\x81\x41", "갂", TextEncoding::Cp949},
        // Below, the code page rejects the bytes too, so damaged UTF-8 is replaced.
        {"undefined pair", "a\x81\x20", "a" + FFFD + " ", TextEncoding::Utf8Lossy},
        {"truncated at end", "x\xE2\x82", "x" + FFFD, TextEncoding::Utf8Lossy},
        {"truncated lead byte", "가\xB0", "가" + FFFD, TextEncoding::Utf8Lossy},
        {"encoded surrogate", "\xED\xA0\x80", FFFD + FFFD + FFFD, TextEncoding::Utf8Lossy},
        {"overlong", "\xC0\xAF\xB0", FFFD + FFFD + FFFD, TextEncoding::Utf8Lossy},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", FFFD + FFFD + FFFD + FFFD, TextEncoding::Utf8Lossy},
        {"mark never reaches lossy text", "\xEF\xBB\xBF\xE2\x82", FFFD, TextEncoding::Utf8Lossy},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DecodedText decoded = decode_text(c.bytes);
        EXPECT_EQ(decoded.text, c.text);
        // Comparing labels makes a mismatch print as readable text. It tells the encodings apart
        // because the label test below expects a different label for each.
        EXPECT_EQ(encoding_label(decoded.encoding), encoding_label(c.encoding));
    }
}

TEST(DecodeText, LabelsNameTheEncodings) {
    EXPECT_EQ(encoding_label(TextEncoding::Utf8), "UTF-8");
    EXPECT_EQ(encoding_label(TextEncoding::Cp949), "CP949");
    EXPECT_EQ(encoding_label(TextEncoding::Utf8Lossy), "UTF-8(손실)");
}

TEST(DecodeCp949Strict, FailsAsAWholeOnAnyUndefinedByte) {
    EXPECT_EQ(decode_cp949_strict("\xB0\xA1\xB0\xA2"), "가각");
    EXPECT_FALSE(decode_cp949_strict("\xB0\xA1\xB0").has_value()); // truncated pair
    // A thousand good bytes before the bad pair must not come back as partial text.
    EXPECT_FALSE(decode_cp949_strict(std::string(1000, 'a') + "\xC6\x53").has_value());
    // Empty input is a success holding an empty string, not a missing value.
    EXPECT_EQ(decode_cp949_strict(""), "");
}

} // namespace
} // namespace lumadoc::host
