#include <gtest/gtest.h>

#include "model/unicode.hpp"

namespace lumadoc::engine {
namespace {

TEST(PrivateUse, KnownCodePointsMapAndTheOthersAreDrawnAsABox) {
    struct Case {
        char32_t stored;
        char32_t extracted;
        char32_t drawn;
    };
    const Case cases[] = {
        {U'a', U'a', U'a'},
        {U'가', U'가', U'가'},
        {0xF09E, 0x00B7, 0x00B7}, // middle dot
        {0xF06D, 0xF06D, 0x25A1},
        {0xE000, 0xE000, 0x25A1}, // first and last of the private-use area
        {0xF8FF, 0xF8FF, 0x25A1},
        {0xDFFF, 0xDFFF, 0xDFFF}, // just outside it
        {0xF900, 0xF900, 0xF900},
        {0x25A1, 0x25A1, 0x25A1},
        {0xF0000, 0xF0000, 0xF0000}, // the supplementary planes are left alone
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<uint32_t>(c.stored));
        EXPECT_EQ(extracted_code_point(c.stored), c.extracted);
        EXPECT_EQ(drawn_code_point(c.stored), c.drawn);
    }
}

} // namespace
} // namespace lumadoc::engine
