/*
 * Finds the end record by searching back from the end of the file, loads the central directory it
 * points to into a list of entries, and decompresses an entry only when it is read. Offsets and
 * sizes are checked against the span before the bytes behind them are used. A read ends with a
 * length and CRC check on the unpacked bytes, so the caller gets either the full entry or an error
 * that names it.
 */
#include "container/zip_archive.hpp"

#include "container/byte_reader.hpp"
#include "container/inflate.hpp"

namespace lumadoc::engine {
namespace {

constexpr uint32_t LOCAL_SIGNATURE = 0x04034B50;
constexpr uint32_t CENTRAL_SIGNATURE = 0x02014B50;
constexpr uint32_t END_SIGNATURE = 0x06054B50;
constexpr size_t END_RECORD_SIZE = 22;
constexpr size_t CENTRAL_HEADER_SIZE = 46;
constexpr size_t LOCAL_HEADER_SIZE = 30;
// The comment length is a 16-bit field, which limits how far from the end of the file the end
// record can start.
constexpr size_t MAX_COMMENT = 0xFFFF;
// Entries inflate into memory; a document part beyond this is not a real document.
constexpr uint32_t MAX_ENTRY_SIZE = 512u << 20;

} // namespace

// Looks at the first four bytes only. An archive without entries begins with its end record and so
// gives false.
bool has_zip_magic(std::span<const uint8_t> bytes) {
    return bytes.size() >= 4 && load_u32(bytes.data()) == LOCAL_SIGNATURE;
}

Result<ZipArchive> ZipArchive::open(std::span<const uint8_t> bytes) {
    if (bytes.size() < END_RECORD_SIZE) {
        return make_error("ZIP: too short for an archive");
    }
    // The end record sits at the end, followed only by its comment.
    size_t end_pos = 0;
    bool found = false;
    // For a file of 100000 bytes the search goes down to 100000 - 22 - 65535 = 34443; smaller
    // files are searched to their start.
    size_t lowest = bytes.size() > END_RECORD_SIZE + MAX_COMMENT
                        ? bytes.size() - END_RECORD_SIZE - MAX_COMMENT
                        : 0;
    // Starts one above the last possible position because the test lowers p before the body runs.
    // A 22-byte file is tried at p = 0 only.
    for (size_t p = bytes.size() - END_RECORD_SIZE + 1; p-- > lowest;) {
        // The stated comment must also fit in the file, which rejects a chance signature whose
        // comment length would run past the end.
        if (load_u32(bytes.data() + p) == END_SIGNATURE &&
            p + END_RECORD_SIZE + load_u16(bytes.data() + p + 20) <= bytes.size()) {
            end_pos = p;
            found = true;
            break;
        }
    }
    if (!found) {
        return make_error("ZIP: no end of central directory");
    }
    const uint8_t* e = bytes.data() + end_pos;
    uint16_t disk = load_u16(e + 4);
    uint16_t cd_disk = load_u16(e + 6);
    uint16_t total = load_u16(e + 10);
    uint32_t cd_size = load_u32(e + 12);
    uint32_t cd_offset = load_u32(e + 16);
    if (disk != 0 || cd_disk != 0) {
        return make_error("ZIP: multi-disk archives are not supported");
    }
    // These all-ones values are how the format says that the real number is in a ZIP64 record.
    if (total == 0xFFFF || cd_size == 0xFFFFFFFF || cd_offset == 0xFFFFFFFF) {
        return make_error("ZIP: ZIP64 archives are not supported");
    }
    // Compared by subtraction because the sum of two 32-bit values could wrap. The directory must
    // end no later than the end record begins.
    if (cd_offset > end_pos || cd_size > end_pos - cd_offset) {
        return make_error("ZIP: central directory outside the file");
    }
    ZipArchive zip;
    zip.m_bytes = bytes;
    ByteReader r(bytes.subspan(cd_offset, cd_size));
    zip.m_entries.reserve(total);
    for (uint16_t i = 0; i < total; ++i) {
        // The signature has already taken 4 of the 46 bytes, so 42 must remain for the fixed
        // fields below.
        if (r.u32() != CENTRAL_SIGNATURE || !r.has(CENTRAL_HEADER_SIZE - 4)) {
            return make_error("ZIP: bad central directory entry");
        }
        ZipEntry ze;
        r.skip(4); // versions made by / needed
        ze.flags = r.u16();
        ze.method = r.u16();
        r.skip(4); // time, date
        ze.crc = r.u32();
        ze.compressed_size = r.u32();
        ze.uncompressed_size = r.u32();
        uint16_t name_len = r.u16();
        uint16_t extra_len = r.u16();
        uint16_t comment_len = r.u16();
        r.skip(8); // disk, internal and external attributes
        ze.local_header_offset = r.u32();
        auto name = r.bytes(name_len);
        // Extra field and comment follow the name; passing over them puts the reader at the next
        // entry's signature.
        r.skip(size_t{extra_len} + comment_len);
        if (r.overrun()) {
            return make_error("ZIP: central directory truncated");
        }
        ze.name.assign(name.begin(), name.end());
        zip.m_entries.push_back(std::move(ze));
    }
    return zip;
}

// Compares bytes exactly, case included, and the first of several equal names wins. The pointer is
// into the archive's entry list.
const ZipEntry* ZipArchive::find(std::string_view name) const {
    for (const auto& e : m_entries) {
        if (e.name == name) {
            return &e;
        }
    }
    return nullptr;
}

Result<std::vector<uint8_t>> ZipArchive::read(std::string_view name) const {
    const ZipEntry* e = find(name);
    if (e == nullptr) {
        return make_error("ZIP: no entry named " + std::string(name));
    }
    return read(*e);
}

Result<std::vector<uint8_t>> ZipArchive::read(const ZipEntry& entry) const {
    if (entry.flags & 0x1) {
        return make_error("ZIP: entry " + entry.name + " is encrypted");
    }
    // Checked before inflating, because the declared size is handed to inflate_raw.
    if (entry.uncompressed_size > MAX_ENTRY_SIZE) {
        return make_error("ZIP: entry " + entry.name + " is too large");
    }
    size_t off = entry.local_header_offset;
    if (off > m_bytes.size() || m_bytes.size() - off < LOCAL_HEADER_SIZE ||
        load_u32(m_bytes.data() + off) != LOCAL_SIGNATURE) {
        return make_error("ZIP: bad local header for " + entry.name);
    }
    // Name and extra lengths come from the local header, since its extra field may differ in
    // length from the central one. With the header at 0, an 8-byte name and no extra field, the
    // data starts at 38.
    size_t data = off + LOCAL_HEADER_SIZE + load_u16(m_bytes.data() + off + 26) +
                  load_u16(m_bytes.data() + off + 28);
    if (data > m_bytes.size() || m_bytes.size() - data < entry.compressed_size) {
        return make_error("ZIP: data of " + entry.name + " runs past the end");
    }
    auto raw = m_bytes.subspan(data, entry.compressed_size);
    std::vector<uint8_t> out;
    // Method 0 is stored and 8 is deflate. Stored data is copied as it is, so its two sizes must
    // agree.
    if (entry.method == 0) {
        if (entry.compressed_size != entry.uncompressed_size) {
            return make_error("ZIP: stored entry " + entry.name + " has two sizes");
        }
        out.assign(raw.begin(), raw.end());
    } else if (entry.method == 8) {
        auto inflated = inflate_raw(raw, entry.uncompressed_size);
        if (!inflated) {
            return make_error("ZIP: " + entry.name + ": " + inflated.error().message);
        }
        out = std::move(inflated.value());
    } else {
        return make_error("ZIP: unsupported compression method in " + entry.name);
    }
    if (out.size() != entry.uncompressed_size) {
        return make_error("ZIP: size mismatch in " + entry.name);
    }
    // The CRC covers the uncompressed bytes, so it can only be checked at this point.
    if (crc32(out) != entry.crc) {
        return make_error("ZIP: CRC mismatch in " + entry.name);
    }
    return out;
}

} // namespace lumadoc::engine
