#pragma once

// Raw DEFLATE (RFC 1951) decoder: no zlib or gzip wrapper, no checksum. Input is a borrowed
// span; output is capped by `max_output` so a small hostile stream cannot expand without bound.
// Bytes after the final block are ignored, as HWP streams sometimes carry padding. Output past
// the cap fails with ErrorKind::TooLarge, anything else wrong with ErrorKind::Damaged.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "lumadoc/engine/result.hpp"

namespace lumadoc::engine {

inline constexpr size_t DEFAULT_INFLATE_LIMIT = size_t{256} << 20;

Result<std::vector<uint8_t>> inflate_raw(std::span<const uint8_t> input,
                                         size_t max_output = DEFAULT_INFLATE_LIMIT);

uint32_t crc32(std::span<const uint8_t> data, uint32_t crc = 0);

} // namespace lumadoc::engine
