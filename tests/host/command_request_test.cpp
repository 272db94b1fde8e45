/*
 * Checks the two functions that guard the way from raw text to a command: json_nesting_depth,
 * which measures bracket depth, and parse_command_request, which gives a name with JSON arguments
 * or one fixed refusal message. Generated messages of known depth go through both, showing the
 * bound of 64 from either side. The other tests cover brackets inside strings and the shape that a
 * message must have.
 */
#include "host/commands/command_request.hpp"

#include <gtest/gtest.h>

#include <string>

namespace lumadoc::host {
namespace {

enum class Container { Array, Object };

// A save_scroll message whose text nests `depth` levels, the message object included.
std::string message_with_depth(Container kind, std::size_t depth) {
    std::string args;
    // Counting starts at 1 because the message object is itself a level. Depth 3 with arrays adds
    // two brackets and gives {"cmd":"save_scroll","args":[[1]]}; a depth of 0 or 1 adds none, and
    // both give a text one level deep.
    for (std::size_t level = 1; level < depth; ++level)
        args += kind == Container::Array ? "[" : "{\"a\":";
    args += "1";
    for (std::size_t level = 1; level < depth; ++level)
        args += kind == Container::Array ? "]" : "}";
    return R"({"cmd":"save_scroll","args":)" + args + "}";
}

TEST(CommandRequest, RefusesNestingBeyondTheBoundBeforeBuildingAValue) {
    struct Case {
        const char* name;
        Container kind;
        std::size_t depth;
        bool accepted;
    };
    const Case cases[] = {
        {"arrays 63 deep", Container::Array, 63, true},
        {"arrays 64 deep", Container::Array, 64, true},
        {"arrays 65 deep", Container::Array, 65, false},
        {"objects 63 deep", Container::Object, 63, true},
        {"objects 64 deep", Container::Object, 64, true},
        {"objects 65 deep", Container::Object, 65, false},
        // Deep enough to overflow the stack when such a value is copied or freed.
        {"arrays 100000 deep", Container::Array, 100000, false},
        {"objects 100000 deep", Container::Object, 100000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = message_with_depth(c.kind, c.depth);
        // The count has to be exact even for refused texts, so the 100000 rows fail if counting
        // stops at the bound.
        EXPECT_EQ(json_nesting_depth(text), c.depth);
        auto request = parse_command_request(text);
        // This must be an ASSERT, since the branch below reads value() or error() according to the
        // expected outcome.
        ASSERT_EQ(request.ok(), c.accepted);
        if (c.accepted)
            EXPECT_EQ(request.value().name, "save_scroll");
        else
            EXPECT_EQ(request.error(), MALFORMED_REQUEST_MESSAGE);
    }
}

TEST(CommandRequest, CountsOnlyBracketsOutsideStrings) {
    // In the second row the escaped quote keeps the string open, so the brackets after it do not
    // count, while the escaped backslash leaves the next quote free to close it; only the two
    // outer objects remain. In the last row six closers arrive with nothing open, and they must
    // not push the count below zero, or the final bracket would not give 1.
    const std::pair<std::string, std::size_t> cases[] = {
        {R"({"cmd":"x","args":{"path":"[[[{{{"}})", 2},
        {R"({"cmd":"x","args":{"path":"a\"[[[\\"}})", 2},
        {R"(["[", ["]"]])", 2},
        {"", 0},
        {"]]]}}}[", 1}, // unbalanced text only counts; the parser refuses it
    };
    for (const auto& [text, depth] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(json_nesting_depth(text), depth);
    }
}

TEST(CommandRequest, ReadsTheNameAndArgumentsOfWellFormedMessagesOnly) {
    struct Case {
        const char* text;
        const char* name; // nullptr: refused
        Json args;
    };
    // A missing "args" becomes an empty object and an array is passed on as it is, but "cmd" has
    // to be a string and the outermost value an object. The last two refused texts are cut short
    // and empty.
    const Case cases[] = {
        {R"({"cmd":"read_markdown","args":{"path":"/a.md"}})", "read_markdown",
         Json{{"path", "/a.md"}}},
        {R"({"cmd":"startup_file"})", "startup_file", Json::object()},
        {R"({"cmd":"save_scroll","args":[1,2]})", "save_scroll", Json::array({1, 2})},
        {R"({"cmd":5})", nullptr, {}},
        {R"({"args":{}})", nullptr, {}},
        {R"(["read_markdown"])", nullptr, {}},
        {R"({"cmd":"x")", nullptr, {}},
        {"", nullptr, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto request = parse_command_request(c.text);
        if (!c.name) {
            ASSERT_FALSE(request.ok());
            EXPECT_EQ(request.error(), MALFORMED_REQUEST_MESSAGE);
            continue;
        }
        ASSERT_TRUE(request.ok()) << request.error();
        EXPECT_EQ(request.value().name, c.name);
        EXPECT_EQ(request.value().args, c.args);
    }
}

} // namespace
} // namespace lumadoc::host
