/*
 * Holds to_json_text to the output of the JSON library's own dump() for well-formed values, and to
 * fixed strings for ill-formed UTF-8. The second test cannot compare with dump(), which throws on
 * such bytes by default.
 */
#include "host/common/json_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace lumadoc::host {
namespace {

using Json = nlohmann::ordered_json;

TEST(ToJsonText, WritesWhatTheLibraryWritesForWellFormedValues) {
    std::string every_control;
    for (int c = 0; c < 0x20; ++c)
        every_control += static_cast<char>(c);
    // The quote sits just past the first 4096 bytes and the newline is the very last character, so
    // an escape late in a long run of plain text must still be found.
    std::string long_text(5000, 'x');
    long_text[4097] = '"';
    long_text[4999] = '\n';
    struct Case {
        const char* name;
        Json value;
    };
    const Case cases[] = {
        {"null", nullptr},
        {"booleans", Json::array({true, false})},
        {"numbers", Json::array({0, -1, 4294967295u, 1.5, 1e300, -0.0})},
        {"plain string", "hello"},
        {"every control character", every_control},
        {"quote backslash slash delete", "\"\\/\x7F"},
        {"escapes inside 8-byte blocks", "abcdefg\"hijklmn\\opqrstu\tvwxyz"},
        {"hangul and emoji", "# 제목\r\n😀"},
        {"long text", long_text},
        {"document reply",
         Json{{"content", "a\nb"}, {"dir", "/문서"}, {"name", "a.md"}, {"scroll", 12}}},
        {"nested", Json{{"rows", Json::array({Json{{"ext", ".md"}, {"app", nullptr}}})},
                        {"empty", Json::object()},
                        {"none", Json::array()}}},
        {"key needing escapes", Json{{"a\"b\n", 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(to_json_text(c.value), c.value.dump());
    }
}

TEST(ToJsonText, ReplacesIllFormedUtf8) {
    // The literal is split because a hex escape takes every hex digit that follows, and "b" is
    // one. The lone 0xFF becomes EF BF BD, the replacement character U+FFFD, and its neighbours
    // stay.
    EXPECT_EQ(to_json_text(Json(std::string("a\xFF"
                                            "b"))),
              "\"a\xEF\xBF\xBD"
              "b\"");
    // Object keys get the same replacement as values.
    EXPECT_EQ(to_json_text(Json{{std::string("\xC0"), 1}}), "{\"\xEF\xBF\xBD\":1}");
}

} // namespace
} // namespace lumadoc::host
