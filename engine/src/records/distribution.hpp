#pragma once

// Distribution documents keep their body in ViewText/SectionN: a DISTRIBUTE_DOC_DATA record
// whose 256-byte payload hides the AES key, then the section stream encrypted with AES-128 in
// ECB mode. The result is the ordinary (possibly deflated) section stream.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "lumadoc/engine/result.hpp"

namespace lumadoc::engine {

// Undoes the keystream over the 256-byte block; the first four bytes (the seed) stay as they are.
std::array<uint8_t, 256> decode_distribution_block(std::span<const uint8_t, 256> payload);

Result<std::vector<uint8_t>> decrypt_view_text(std::span<const uint8_t> stream);

} // namespace lumadoc::engine
