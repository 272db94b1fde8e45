#pragma once

// Compound-file (OLE2 / CFB) reader over a borrowed byte span that must outlive the reader.
// All fields are little-endian. Sector and mini-sector chains are walked with a visited set, the
// directory tree with a visited set and a depth limit, and every sector offset is checked
// against the file size, so a hostile file yields an error rather than a loop or a wild read.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lumadoc/engine/result.hpp"

namespace lumadoc::engine {

inline constexpr uint8_t CFB_MAGIC[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

bool has_cfb_magic(std::span<const uint8_t> bytes);

enum class CfbEntryType : uint8_t { Empty = 0, Storage = 1, Stream = 2, Root = 5 };

struct CfbEntry {
    std::string path; // storage names joined with '/', UTF-8; the root is ""
    CfbEntryType type = CfbEntryType::Empty;
    uint32_t start_sector = 0;
    uint64_t size = 0;
};

class CompoundFile {
public:
    static Result<CompoundFile> open(std::span<const uint8_t> bytes);

    // Streams and storages reachable from the root, in tree order.
    const std::vector<CfbEntry>& entries() const { return m_entries; }
    // Exact path match first, then ASCII case-insensitive, as the format compares names.
    const CfbEntry* find(std::string_view path) const;
    bool has_stream(std::string_view path) const;
    Result<std::vector<uint8_t>> read_stream(std::string_view path) const;
    Result<std::vector<uint8_t>> read_entry(const CfbEntry& entry) const;

private:
    Result<std::vector<uint32_t>> chain(const std::vector<uint32_t>& table, uint32_t start,
                                        const char* what) const;
    std::span<const uint8_t> sector(uint32_t id) const;
    Result<std::vector<uint8_t>> read_big(uint32_t start, uint64_t size) const;
    Result<std::vector<uint8_t>> read_mini(uint32_t start, uint64_t size) const;

    std::span<const uint8_t> m_bytes;
    uint32_t m_sector_size = 512;
    uint32_t m_mini_sector_size = 64;
    uint32_t m_mini_cutoff = 4096;
    uint32_t m_sector_count = 0;
    std::vector<uint32_t> m_fat;
    std::vector<uint32_t> m_mini_fat;
    std::vector<uint8_t> m_mini_stream;
    std::vector<CfbEntry> m_entries;
};

} // namespace lumadoc::engine
