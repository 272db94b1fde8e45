/*
 * Checks the engine's raw deflate decoder and its CRC-32 against zlib, which serves as the
 * reference for both. Generated or random bytes are compressed with zlib, decoded with inflate_raw
 * and compared with the source, so a difference points at the decoder. The refusal cases feed
 * broken or oversized streams and expect an error value whose message starts with "Inflate: ".
 * Inputs come from fixed seeds, so a failing case can be run again with the same bytes.
 */
#include "container/inflate.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>

#include "byte_builder.hpp"

namespace lumadoc::engine {
namespace {

using test::Bytes;

// The same n and seed give the same bytes on each run. With n = 0 the loop never starts and the
// result is empty.
Bytes sample_text(size_t n, uint32_t seed) {
    // Word-like data with repeats, so zlib uses literals, lengths and far distances.
    static const char* words[] = {"한글", "document ", "page ", "표 ", "section", "\r\n", "lorem "};
    std::mt19937 rng(seed);
    Bytes out;
    while (out.size() < n) {
        const char* w = words[rng() % std::size(words)];
        out.insert(out.end(), w, w + std::strlen(w));
        if (rng() % 17 == 0) {
            out.push_back(static_cast<uint8_t>(rng()));
        }
    }
    // The last word usually overshoots n, so the tail is cut, possibly inside a UTF-8 character;
    // the data is compared as plain bytes.
    out.resize(n);
    return out;
}

TEST(Inflate, MatchesZlibAcrossLevelsAndSizes) {
    // A stored block carries a 16-bit length, so 65535 bytes can fill one block and 65536 need a
    // second. 300000 bytes go well past the 32 KiB window.
    const size_t sizes[] = {0, 1, 100, 65535, 65536, 300000};
    const int levels[] = {0, 1, 6, 9}; // 0 = stored blocks, 1 = mostly fixed, 9 = dynamic
    for (size_t n : sizes) {
        for (int level : levels) {
            SCOPED_TRACE(std::to_string(n) + " bytes, level " + std::to_string(level));
            Bytes plain = sample_text(n, static_cast<uint32_t>(n + level));
            Bytes packed = test::zlib_deflate_raw(plain, level);
            auto out = inflate_raw(packed);
            // ASSERT leaves the test here, because value() below needs a successful result.
            ASSERT_TRUE(out) << out.error().message;
            EXPECT_EQ(out.value(), plain);
        }
    }
}

TEST(Inflate, MatchesZlibOnRandomBytesAndFixedCodes) {
    std::mt19937 rng(7);
    Bytes noise(50000);
    for (auto& b : noise) {
        b = static_cast<uint8_t>(rng());
    }
    // Z_FIXED rules out dynamic codes, Z_HUFFMAN_ONLY rules out matches, and Z_RLE limits matches
    // to distance one.
    for (int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED, Z_HUFFMAN_ONLY, Z_RLE}) {
        SCOPED_TRACE(strategy);
        z_stream zs{};
        // Negative window bits ask for raw deflate, without the zlib header and checksum that
        // inflate_raw does not expect.
        deflateInit2(&zs, 6, Z_DEFLATED, -15, 8, strategy);
        // deflateBound depends on the parameters just set, so it follows deflateInit2. A buffer of
        // that size lets one Z_FINISH call write the whole stream.
        Bytes packed(deflateBound(&zs, static_cast<uLong>(noise.size())) + 16);
        zs.next_in = noise.data();
        zs.avail_in = static_cast<uInt>(noise.size());
        zs.next_out = packed.data();
        zs.avail_out = static_cast<uInt>(packed.size());
        deflate(&zs, Z_FINISH);
        packed.resize(zs.total_out);
        deflateEnd(&zs);
        auto out = inflate_raw(packed);
        ASSERT_TRUE(out) << out.error().message;
        EXPECT_EQ(out.value(), noise);
    }
}

TEST(Inflate, RefusesDamagedStreams) {
    Bytes plain = sample_text(20000, 3);
    Bytes packed = test::zlib_deflate_raw(plain, 9);
    struct Case {
        const char* name;
        Bytes input;
        size_t limit;
    };
    std::vector<Case> cases;
    cases.push_back({"empty input", {}, DEFAULT_INFLATE_LIMIT});
    cases.push_back({"truncated", Bytes(packed.begin(), packed.begin() + packed.size() / 2),
                     DEFAULT_INFLATE_LIMIT});
    // 0x07 is binary 111: the final-block bit, then block type 3, which deflate reserves.
    cases.push_back({"reserved block type", {0x07}, DEFAULT_INFLATE_LIMIT});
    // Stored block whose length and its complement disagree.
    cases.push_back({"stored length check", {0x01, 0x05, 0x00, 0x00, 0x00}, DEFAULT_INFLATE_LIMIT});
    // Fixed block starting with a match (length 3, distance 1) before any output.
    cases.push_back({"distance before start", {0x03, 0x02, 0x00}, DEFAULT_INFLATE_LIMIT});
    // This stream is intact and expands to 20000 bytes, so the limit of 1000 is the sole reason to
    // refuse it.
    cases.push_back({"over the size limit", packed, 1000});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto out = inflate_raw(c.input, c.limit);
        EXPECT_FALSE(out);
        if (!out) {
            // rfind with position 0 can match only at the start, which makes this a prefix test.
            EXPECT_EQ(out.error().message.rfind("Inflate: ", 0), 0u);
        }
    }
}

TEST(Inflate, IgnoresBytesAfterTheFinalBlock) {
    Bytes plain = sample_text(5000, 4);
    Bytes packed = test::zlib_deflate_raw(plain);
    packed.insert(packed.end(), {0xDE, 0xAD, 0xBE, 0xEF});
    auto out = inflate_raw(packed);
    ASSERT_TRUE(out) << out.error().message;
    EXPECT_EQ(out.value(), plain);
}

TEST(Crc32, MatchesZlib) {
    Bytes data = sample_text(10000, 5);
    for (size_t n : {size_t{0}, size_t{1}, size_t{9999}}) {
        SCOPED_TRACE(n);
        std::span<const uint8_t> part(data.data(), n);
        // The leading :: picks zlib's function; the unqualified name is the engine's.
        EXPECT_EQ(crc32(part), ::crc32(0, data.data(), static_cast<uInt>(n)));
    }
}

} // namespace
} // namespace lumadoc::engine
