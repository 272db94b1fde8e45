#pragma once

// The 256-byte FileHeader stream of an HWP 5 document: signature, version, flags.

#include <cstdint>
#include <span>

#include "lumadoc/engine/document.hpp"
#include "lumadoc/engine/result.hpp"

namespace lumadoc::engine {

namespace header_flag {
inline constexpr uint32_t COMPRESSED = 1u << 0;
inline constexpr uint32_t PASSWORD = 1u << 1;
inline constexpr uint32_t DISTRIBUTION = 1u << 2;
inline constexpr uint32_t DRM = 1u << 4;
inline constexpr uint32_t CERTIFICATE_ENCRYPTION = 1u << 8;
inline constexpr uint32_t CERTIFICATE_DRM = 1u << 10;
} // namespace header_flag

struct FileHeader {
    Version version;
    uint32_t flags = 0;
    uint32_t encrypt_version = 0;
};

// Fails (kind NotHwp) when the signature is missing.
Result<FileHeader> parse_file_header(std::span<const uint8_t> bytes);

} // namespace lumadoc::engine
