#pragma once

// ZIP reader over a borrowed byte span that must outlive the archive. Entries come from the
// central directory (local headers are used only to find the data); stored and deflated entries
// are supported and checked against their CRC-32. ZIP64, encryption and multi-disk archives are
// refused.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lumadoc/engine/result.hpp"

namespace lumadoc::engine {

bool has_zip_magic(std::span<const uint8_t> bytes);

struct ZipEntry {
    std::string name;
    uint16_t method = 0;
    uint16_t flags = 0;
    uint32_t crc = 0;
    uint32_t compressed_size = 0;
    uint32_t uncompressed_size = 0;
    uint32_t local_header_offset = 0;
};

class ZipArchive {
public:
    static Result<ZipArchive> open(std::span<const uint8_t> bytes);

    const std::vector<ZipEntry>& entries() const { return m_entries; }
    const ZipEntry* find(std::string_view name) const;
    Result<std::vector<uint8_t>> read(const ZipEntry& entry) const;
    Result<std::vector<uint8_t>> read(std::string_view name) const;

private:
    std::span<const uint8_t> m_bytes;
    std::vector<ZipEntry> m_entries;
};

} // namespace lumadoc::engine
