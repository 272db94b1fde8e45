#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace lumadoc::host {

struct ImageSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The pixel size a picture declares in its first bytes (PNG, GIF, JPEG, WebP, BMP), read without
// decoding anything; nothing for other formats or a header cut short. `head` is the start of the
// file; JPEG's frame header may come after large metadata, so give it the first 64 KiB or more.
std::optional<ImageSize> declared_image_size(std::string_view head);

// Pictures that would decode to more pixels than this are not served: a small file can declare an
// enormous picture, and the web view would try to hold it decoded (four bytes a pixel).
inline constexpr std::uint64_t MAX_IMAGE_PIXELS = 128ull * 1000 * 1000;

} // namespace lumadoc::host
