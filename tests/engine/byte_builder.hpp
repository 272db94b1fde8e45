#pragma once

// Helpers that synthesise tiny binary inputs inside the tests: little-endian byte strings,
// compound files, HWP records and ZIP archives.

#include <cstdint>
#include <cstring>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lumadoc::engine::test {

using Bytes = std::vector<uint8_t>;

class ByteBuilder {
public:
    ByteBuilder& u8(uint32_t v) {
        m_bytes.push_back(static_cast<uint8_t>(v));
        return *this;
    }
    ByteBuilder& u16(uint32_t v) { return u8(v).u8(v >> 8); }
    ByteBuilder& u32(uint32_t v) { return u16(v).u16(v >> 16); }
    ByteBuilder& f64(double v) {
        uint64_t bits = 0;
        std::memcpy(&bits, &v, sizeof bits);
        u32(static_cast<uint32_t>(bits));
        return u32(static_cast<uint32_t>(bits >> 32));
    }
    ByteBuilder& u64(uint64_t v) {
        return u32(static_cast<uint32_t>(v)).u32(static_cast<uint32_t>(v >> 32));
    }
    ByteBuilder& bytes(std::span<const uint8_t> b) {
        m_bytes.insert(m_bytes.end(), b.begin(), b.end());
        return *this;
    }
    ByteBuilder& ascii(std::string_view s) {
        m_bytes.insert(m_bytes.end(), s.begin(), s.end());
        return *this;
    }
    ByteBuilder& utf16(std::u16string_view s) {
        for (char16_t c : s) {
            u16(c);
        }
        return *this;
    }
    // UINT16 length in code units, then the units.
    ByteBuilder& utf16_prefixed(std::u16string_view s) {
        u16(static_cast<uint32_t>(s.size()));
        return utf16(s);
    }
    ByteBuilder& zeros(size_t n) {
        m_bytes.insert(m_bytes.end(), n, 0);
        return *this;
    }
    ByteBuilder& pad_to(size_t n, uint8_t fill = 0) {
        if (m_bytes.size() < n) {
            m_bytes.insert(m_bytes.end(), n - m_bytes.size(), fill);
        }
        return *this;
    }
    size_t size() const { return m_bytes.size(); }
    const Bytes& data() const { return m_bytes; }
    Bytes take() { return std::move(m_bytes); }

private:
    Bytes m_bytes;
};

inline void patch_u32(Bytes& b, size_t offset, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b[offset + i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

// Compound file, version 3 (512-byte sectors). Streams of 4096 bytes or more get regular
// sectors, smaller ones live in the mini stream. Children of a storage are linked through
// their right-sibling ids, a degenerate but valid tree.
class CfbBuilder {
public:
    struct Built {
        Bytes bytes;
        std::map<std::string, uint32_t> start; // first sector (or mini sector) per path
        std::vector<uint32_t> fat_sectors;     // sector ids of the FAT, in order
        uint32_t mini_fat_start = 0;
        // File offset of the FAT entry for a sector.
        size_t fat_entry_offset(uint32_t sector) const {
            return (static_cast<size_t>(fat_sectors[sector / 128]) + 1) * 512 + (sector % 128) * 4;
        }
        // File offset of the mini FAT entry for a mini sector (first mini FAT sector only).
        size_t mini_fat_entry_offset(uint32_t mini) const {
            return (static_cast<size_t>(mini_fat_start) + 1) * 512 + mini * 4;
        }
    };

    CfbBuilder& stream(std::string path, Bytes data) {
        m_streams.push_back({std::move(path), std::move(data)});
        return *this;
    }
    // Declares at least this many FAT sectors, so the DIFAT spills past the header's 109 slots.
    CfbBuilder& min_fat_sectors(uint32_t n) {
        m_min_fat_sectors = n;
        return *this;
    }

    Built build() const;

private:
    struct Stream {
        std::string path;
        Bytes data;
    };
    std::vector<Stream> m_streams;
    uint32_t m_min_fat_sectors = 0;
};

// One HWP record: header (tag, level, size; 0xFFF means the size follows) and payload.
Bytes record(uint32_t tag, uint32_t level, std::span<const uint8_t> payload,
             bool force_extended = false);

// Raw deflate of `data` by the system zlib.
Bytes zlib_deflate_raw(std::span<const uint8_t> data, int level = 6);

// ZIP archive from (name, data, deflate?) triples, in the given order.
struct ZipItem {
    std::string name;
    Bytes data;
    bool deflate = false;
};
Bytes build_zip(const std::vector<ZipItem>& items);

// A deflated entry given as its raw deflate data, declared as `size` bytes with CRC `crc`: a
// large (or lying) part that stays small in the test.
struct PackedZipItem {
    std::string name;
    Bytes packed;
    uint32_t size = 0;
    uint32_t crc = 0;
};
// The items, then the packed items, in that order.
Bytes build_zip(const std::vector<ZipItem>& items, const std::vector<PackedZipItem>& packed);

inline Bytes to_bytes(std::string_view s) {
    return Bytes(s.begin(), s.end());
}

} // namespace lumadoc::engine::test
