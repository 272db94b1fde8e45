/*
 * Builds small image headers byte by byte and checks the width and height that declared_image_size
 * reads from them. The integer helpers write each format's byte order, the format helpers assemble
 * a header from them, and the table pairs each header with a size or with nullopt. No pixel data
 * is needed, since only the declared size is asked for.
 */
#include "host/app/image_header.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace lumadoc::host;

namespace {

std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values)
        out.push_back(static_cast<char>(v));
    return out;
}

// Most significant byte first, as PNG stores its numbers: 640 becomes 00 00 02 80.
std::string be32(std::uint32_t v) {
    return bytes({int(v >> 24 & 0xFF), int(v >> 16 & 0xFF), int(v >> 8 & 0xFF), int(v & 0xFF)});
}
std::string le16(std::uint32_t v) {
    return bytes({int(v & 0xFF), int(v >> 8 & 0xFF)});
}
std::string le24(std::uint32_t v) {
    return bytes({int(v & 0xFF), int(v >> 8 & 0xFF), int(v >> 16 & 0xFF)});
}
std::string le32(std::uint32_t v) {
    return le16(v & 0xFFFF) + le16(v >> 16);
}

// The chunk length 13 covers width, height and the five bytes after them. That makes 29 bytes in
// all, so the case cut to 20 keeps the width but loses the height.
std::string png(std::uint32_t w, std::uint32_t h) {
    return std::string("\x89PNG\r\n\x1a\n", 8) + be32(13) + "IHDR" + be32(w) + be32(h) +
           bytes({8, 6, 0, 0, 0});
}

// Start marker, an APP0 segment and a metadata segment before the frame header.
std::string jpeg(int frame_marker, std::uint32_t w, std::uint32_t h) {
    // A segment's length counts its own two bytes: 0x10 is 2 + 5 + 9 here, and 0x102 below is 2 +
    // 256. A reader that forgets this lands two bytes off the next marker.
    std::string app0 =
        bytes({0xFF, 0xE0, 0x00, 0x10}) + std::string("JFIF\0", 5) + std::string(9, '\0');
    std::string exif = bytes({0xFF, 0xE1, 0x01, 0x02}) + std::string(0x100, 'x');
    // 0xC4 lies among the frame marker numbers but holds Huffman tables, so it must be skipped and
    // not read as a size.
    std::string huffman = bytes({0xFF, 0xC4, 0x00, 0x04, 0x00, 0x00});
    // JPEG puts the height before the width. The extra 0xFF bytes joined in front of this frame
    // are legal fill before a marker.
    std::string frame = bytes({0xFF, frame_marker, 0x00, 0x11, 8, int(h >> 8), int(h & 0xFF),
                               int(w >> 8), int(w & 0xFF), 3});
    return bytes({0xFF, 0xD8}) + app0 + exif + huffman + bytes({0xFF, 0xFF}) + frame +
           std::string(15, '\0');
}

// The RIFF size leaves out its own eight-byte header but includes the four letters "WEBP", hence
// the 4.
std::string riff(const std::string& chunk) {
    return "RIFF" + le32(static_cast<std::uint32_t>(chunk.size() + 4)) + "WEBP" + chunk;
}

std::string bmp(std::uint32_t w, std::int32_t h) {
    return "BM" + std::string(12, '\0') + le32(40) + le32(w) + le32(static_cast<std::uint32_t>(h)) +
           std::string(28, '\0');
}

} // namespace

TEST(DeclaredImageSize, ReadsEachFormatsHeader) {
    struct Case {
        const char* name;
        std::string head;
        std::optional<std::pair<std::uint32_t, std::uint32_t>> size;
    };
    // Both VP8X and VP8L store each side minus one: 49999 means 50000, and 99 | 49 << 14 packs 100
    // by 50 into 14-bit fields. A negative BMP height marks rows stored top-down, and only its
    // magnitude counts; that of INT32_MIN is 2^31, which fits only an unsigned result.
    const Case cases[] = {
        {"png", png(640, 480), {{640, 480}}},
        {"png of 2^31 pixels a side", png(0x80000000u, 0x80000000u), {{0x80000000u, 0x80000000u}}},
        {"gif", "GIF89a" + le16(320) + le16(200) + std::string(4, '\0'), {{320, 200}}},
        {"jpeg baseline after metadata", jpeg(0xC0, 4000, 3000), {{4000, 3000}}},
        {"jpeg progressive", jpeg(0xC2, 65535, 65535), {{65535, 65535}}},
        {"webp extended",
         riff("VP8X" + le32(10) + std::string(4, '\0') + le24(49999) + le24(29999)),
         {{50000, 30000}}},
        {"webp lossless",
         riff("VP8L" + le32(5) + bytes({0x2F}) + le32((99u) | (49u << 14))),
         {{100, 50}}},
        {"webp lossy",
         riff("VP8 " + le32(10) + bytes({0, 0, 0, 0x9D, 0x01, 0x2A}) + le16(800) + le16(600)),
         {{800, 600}}},
        {"bmp bottom-up", bmp(1024, 768), {{1024, 768}}},
        {"bmp top-down", bmp(1024, -768), {{1024, 768}}},
        {"bmp with the most negative height", bmp(1, INT32_MIN), {{1, 0x80000000u}}},
        // Cut short, broken or not a picture: nothing is claimed.
        {"png cut short", png(640, 480).substr(0, 20), std::nullopt},
        {"png without IHDR first",
         std::string("\x89PNG\r\n\x1a\n", 8) + be32(13) + "tEXt" + be32(1) + be32(1), std::nullopt},
        {"jpeg cut before the frame", jpeg(0xC0, 10, 10).substr(0, 40), std::nullopt},
        {"jpeg whose segment length is broken", bytes({0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x01, 0, 0}),
         std::nullopt},
        {"jpeg with image data before any frame",
         bytes({0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x02, 0, 0, 0}), std::nullopt},
        {"webp of an unknown chunk", riff("ABCD" + std::string(20, '\0')), std::nullopt},
        {"empty", "", std::nullopt},
        {"text", "hello, this is not a picture at all", std::nullopt},
    };
    for (const Case& c : cases) {
        auto got = declared_image_size(c.head);
        ASSERT_EQ(got.has_value(), c.size.has_value()) << c.name;
        if (got) {
            EXPECT_EQ(got->width, c.size->first) << c.name;
            EXPECT_EQ(got->height, c.size->second) << c.name;
        }
    }
}
