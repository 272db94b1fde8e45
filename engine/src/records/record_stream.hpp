#pragma once

// Splits an HWP record stream (already inflated and decrypted) into records. Each header is a
// little-endian UINT32: tag in bits 0-9, level in bits 10-19, size in bits 20-31, where 0xFFF
// means the real size follows as a UINT32. Payloads point into the caller's buffer.

#include <cstdint>
#include <span>
#include <vector>

#include "lumadoc/engine/result.hpp"

namespace lumadoc::engine {

struct Record {
    uint16_t tag = 0;
    uint16_t level = 0;
    std::span<const uint8_t> payload;
};

Result<std::vector<Record>> split_records(std::span<const uint8_t> stream);

} // namespace lumadoc::engine
