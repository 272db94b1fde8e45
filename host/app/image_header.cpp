// Reads the declared size from picture headers. Input: the first bytes of a file, any content;
// every read is bounds-checked and nothing is allocated.
#include "host/app/image_header.hpp"

#include <cstddef>

namespace lumadoc::host {
namespace {

std::uint32_t byte_at(std::string_view s, std::size_t i) {
    return static_cast<unsigned char>(s[i]);
}
std::uint32_t be16(std::string_view s, std::size_t i) {
    return byte_at(s, i) << 8 | byte_at(s, i + 1);
}
std::uint32_t le16(std::string_view s, std::size_t i) {
    return byte_at(s, i) | byte_at(s, i + 1) << 8;
}
std::uint32_t be32(std::string_view s, std::size_t i) {
    return be16(s, i) << 16 | be16(s, i + 2);
}
std::uint32_t le24(std::string_view s, std::size_t i) {
    return le16(s, i) | byte_at(s, i + 2) << 16;
}
std::uint32_t le32(std::string_view s, std::size_t i) {
    return le16(s, i) | le16(s, i + 2) << 16;
}

std::optional<ImageSize> png(std::string_view s) {
    // Signature, then the IHDR chunk: length, type, width, height.
    if (s.size() < 24 || s.substr(12, 4) != "IHDR")
        return std::nullopt;
    return ImageSize{be32(s, 16), be32(s, 20)};
}

std::optional<ImageSize> gif(std::string_view s) {
    if (s.size() < 10)
        return std::nullopt;
    return ImageSize{le16(s, 6), le16(s, 8)};
}

std::optional<ImageSize> jpeg(std::string_view s) {
    // Segments after the start marker until a start-of-frame marker (C0–CF but for C4, C8, CC).
    std::size_t i = 2;
    while (i + 4 <= s.size()) {
        if (byte_at(s, i) != 0xFF)
            return std::nullopt;
        std::uint32_t marker = byte_at(s, i + 1);
        if (marker == 0xFF) { // fill byte
            ++i;
            continue;
        }
        if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            i += 2;
            continue;
        }
        std::uint32_t length = be16(s, i + 2);
        if (length < 2)
            return std::nullopt;
        bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (i + 9 > s.size())
                return std::nullopt;
            return ImageSize{be16(s, i + 7), be16(s, i + 5)};
        }
        if (marker == 0xDA || marker == 0xD9) // image data or end before any frame header
            return std::nullopt;
        i += 2 + length;
    }
    return std::nullopt;
}

std::optional<ImageSize> webp(std::string_view s) {
    if (s.size() < 16)
        return std::nullopt;
    std::string_view chunk = s.substr(12, 4);
    if (chunk == "VP8L") {
        if (s.size() < 25 || byte_at(s, 20) != 0x2F)
            return std::nullopt;
        std::uint32_t bits = le32(s, 21);
        return ImageSize{(bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1};
    }
    if (s.size() < 30)
        return std::nullopt;
    if (chunk == "VP8X")
        return ImageSize{le24(s, 24) + 1, le24(s, 27) + 1};
    if (chunk == "VP8 ") {
        // Frame tag (3 bytes), start code 9D 01 2A, then 14-bit width and height.
        if (byte_at(s, 23) != 0x9D || byte_at(s, 24) != 0x01 || byte_at(s, 25) != 0x2A)
            return std::nullopt;
        return ImageSize{le16(s, 26) & 0x3FFF, le16(s, 28) & 0x3FFF};
    }
    return std::nullopt;
}

std::optional<ImageSize> bmp(std::string_view s) {
    if (s.size() < 26)
        return std::nullopt;
    std::uint32_t header = le32(s, 14);
    if (header == 12) // OS/2 core header: 16-bit sizes
        return ImageSize{le16(s, 18), le16(s, 20)};
    auto height = static_cast<std::int32_t>(le32(s, 22)); // negative: stored top-down
    std::int64_t magnitude = height < 0 ? -static_cast<std::int64_t>(height) : height;
    return ImageSize{le32(s, 18), static_cast<std::uint32_t>(magnitude)};
}

} // namespace

std::optional<ImageSize> declared_image_size(std::string_view head) {
    if (head.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8))
        return png(head);
    if (head.substr(0, 6) == "GIF87a" || head.substr(0, 6) == "GIF89a")
        return gif(head);
    if (head.size() >= 3 && byte_at(head, 0) == 0xFF && byte_at(head, 1) == 0xD8 &&
        byte_at(head, 2) == 0xFF)
        return jpeg(head);
    if (head.substr(0, 4) == "RIFF" && head.substr(8, 4) == "WEBP")
        return webp(head);
    if (head.substr(0, 2) == "BM")
        return bmp(head);
    return std::nullopt;
}

} // namespace lumadoc::host
