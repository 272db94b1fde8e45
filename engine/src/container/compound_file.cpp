/*
 * Turns the bytes of a compound file into a flat list of paths and copies streams out on request.
 * Opening works in a fixed order, because each step needs the one before: header fields give the
 * sector geometry, the DIFAT locates the FAT, FAT chains yield the directory, the mini FAT and the
 * mini stream, and the directory tree is then flattened into paths. Later reads only look up an
 * entry, choose the regular or mini route by its size, and follow a chain through the matching
 * table. Stream chains are not followed while opening, so a damaged stream fails only when it is
 * read.
 */
#include "container/compound_file.hpp"

#include <algorithm>
#include <cstring>

#include "container/byte_reader.hpp"
#include "model/unicode.hpp"

namespace lumadoc::engine {
namespace {

// Sector counts are capped at this value, so an id that passes a test against the count can never
// be one of the marker values below.
constexpr uint32_t MAX_REGULAR_SECTOR = 0xFFFFFFFA;
constexpr uint32_t END_OF_CHAIN = 0xFFFFFFFE;
constexpr uint32_t FREE_SECTOR = 0xFFFFFFFF;
// Same value as FREE_SECTOR, but tested against directory links, which are entry indexes rather
// than sector ids.
constexpr uint32_t NO_STREAM = 0xFFFFFFFF;
constexpr size_t HEADER_SIZE = 512;
constexpr size_t DIR_ENTRY_SIZE = 128;
constexpr size_t HEADER_DIFAT_COUNT = 109;
// Storages nest rarely more than a few levels; the limit only bounds hostile trees.
constexpr int MAX_STORAGE_DEPTH = 32;

// One directory slot as stored. The left, right and child links are indexes into the list of
// slots, so unused slots must be kept in that list too or the links would shift.
struct RawEntry {
    std::string name;
    CfbEntryType type = CfbEntryType::Empty;
    uint32_t left = NO_STREAM;
    uint32_t right = NO_STREAM;
    uint32_t child = NO_STREAM;
    uint32_t start = 0;
    uint64_t size = 0;
};

// Folds only A to Z. Bytes of multi-byte UTF-8 characters must match exactly, so accented letters
// that differ in case stay different.
bool iequal_ascii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z') {
            x = static_cast<char>(x - 'A' + 'a');
        }
        if (y >= 'A' && y <= 'Z') {
            y = static_cast<char>(y - 'A' + 'a');
        }
        if (x != y) {
            return false;
        }
    }
    return true;
}

} // namespace

bool has_cfb_magic(std::span<const uint8_t> bytes) {
    return bytes.size() >= sizeof(CFB_MAGIC) &&
           std::memcmp(bytes.data(), CFB_MAGIC, sizeof(CFB_MAGIC)) == 0;
}

// Returns an empty span for an id outside the file and a short span for a truncated last sector,
// so callers compare the length with m_sector_size when they need a full one. Widening before the
// addition keeps id + 1 from wrapping. With 512-byte sectors, a file of 1300 bytes has two: id 1
// starts at 1024 and yields 276 bytes.
std::span<const uint8_t> CompoundFile::sector(uint32_t id) const {
    // Sector 0 starts right after the header, which occupies one whole sector.
    uint64_t offset = (static_cast<uint64_t>(id) + 1) * m_sector_size;
    if (id >= m_sector_count || offset >= m_bytes.size()) {
        return {};
    }
    uint64_t len = std::min<uint64_t>(m_sector_size, m_bytes.size() - offset);
    return m_bytes.subspan(static_cast<size_t>(offset), static_cast<size_t>(len));
}

// Follows table links from start and returns the ids in order. It serves both the FAT and the mini
// FAT, since the two use the same link scheme; what only names the chain in errors. A start equal
// to END_OF_CHAIN gives an empty list, not an error.
Result<std::vector<uint32_t>> CompoundFile::chain(const std::vector<uint32_t>& table,
                                                  uint32_t start, const char* what) const {
    std::vector<uint32_t> out;
    std::vector<bool> seen(table.size(), false);
    uint32_t id = start;
    while (id != END_OF_CHAIN) {
        // Also rejects a free-sector marker met inside a FAT chain, because the FAT is never
        // longer than the capped sector count.
        if (id >= table.size()) {
            return make_error(std::string("CFB: ") + what + " chain points outside the table");
        }
        if (seen[id]) {
            return make_error(std::string("CFB: ") + what + " chain loops");
        }
        seen[id] = true;
        out.push_back(id);
        id = table[id];
    }
    return out;
}

Result<CompoundFile> CompoundFile::open(std::span<const uint8_t> bytes) {
    if (bytes.size() < HEADER_SIZE || !has_cfb_magic(bytes)) {
        return make_error("CFB: missing compound-file header");
    }
    CompoundFile cf;
    cf.m_bytes = bytes;
    const uint8_t* h = bytes.data();
    uint16_t major = load_u16(h + 0x1A);
    uint16_t byte_order = load_u16(h + 0x1C);
    uint16_t sector_shift = load_u16(h + 0x1E);
    uint16_t mini_shift = load_u16(h + 0x20);
    if (byte_order != 0xFFFE) {
        return make_error("CFB: bad byte-order mark");
    }
    // Only 512-byte sectors with version 3 and 4096-byte sectors with version 4 are accepted. This
    // also bounds the shift below and makes every sector a whole number of 128-byte directory
    // entries and 4-byte links.
    if (!((major == 3 && sector_shift == 9) || (major == 4 && sector_shift == 12))) {
        return make_error("CFB: unsupported version or sector size");
    }
    if (mini_shift != 6) {
        return make_error("CFB: unsupported mini-sector size");
    }
    cf.m_sector_size = 1u << sector_shift;
    cf.m_mini_sector_size = 1u << mini_shift;
    uint32_t fat_sector_count = load_u32(h + 0x2C);
    uint32_t first_dir = load_u32(h + 0x30);
    cf.m_mini_cutoff = load_u32(h + 0x38);
    uint32_t first_mini_fat = load_u32(h + 0x3C);
    uint32_t mini_fat_count = load_u32(h + 0x40);
    uint32_t first_difat = load_u32(h + 0x44);
    uint32_t difat_count = load_u32(h + 0x48);
    if (cf.m_mini_cutoff != 4096) {
        return make_error("CFB: unexpected mini-stream cutoff");
    }
    // A truncated last sector still counts; reads past the end are caught per stream.
    cf.m_sector_count = static_cast<uint32_t>(
        std::min<uint64_t>((bytes.size() - 1) / cf.m_sector_size, MAX_REGULAR_SECTOR));
    if (bytes.size() <= cf.m_sector_size) {
        cf.m_sector_count = 0;
    }
    // Bounding the count by the file's own sectors also bounds the two reservations made from it
    // further down.
    if (fat_sector_count == 0 || fat_sector_count > cf.m_sector_count) {
        return make_error("CFB: FAT sector count out of range");
    }
    if (difat_count > cf.m_sector_count || mini_fat_count > cf.m_sector_count) {
        return make_error("CFB: sector count out of range");
    }

    // FAT sector ids: 109 in the header, the rest in a chain of DIFAT sectors whose last slot
    // points to the next one.
    std::vector<uint32_t> fat_sectors;
    fat_sectors.reserve(fat_sector_count);
    for (size_t i = 0; i < HEADER_DIFAT_COUNT && fat_sectors.size() < fat_sector_count; ++i) {
        fat_sectors.push_back(load_u32(h + 0x4C + 4 * i));
    }
    {
        // The last slot of each DIFAT sector is the link, leaving 127 ids in a 512-byte sector.
        // For 300 FAT sectors the header supplies 109, the first DIFAT sector 127 and the second
        // the remaining 64.
        const uint32_t per_sector = cf.m_sector_size / 4 - 1;
        std::vector<bool> seen(cf.m_sector_count, false);
        uint32_t id = first_difat;
        uint32_t walked = 0;
        while (fat_sectors.size() < fat_sector_count) {
            // Reached only while ids are still missing, so an end marker or an exhausted count is
            // an error here. When the header already lists enough sectors, the DIFAT fields are
            // not followed at all.
            if (id == END_OF_CHAIN || id == FREE_SECTOR || walked >= difat_count) {
                return make_error("CFB: DIFAT ends before all FAT sectors are listed");
            }
            if (id >= cf.m_sector_count) {
                return make_error("CFB: DIFAT sector outside the file");
            }
            if (seen[id]) {
                return make_error("CFB: DIFAT chain loops");
            }
            seen[id] = true;
            auto s = cf.sector(id);
            if (s.size() < cf.m_sector_size) {
                return make_error("CFB: DIFAT sector truncated");
            }
            for (uint32_t i = 0; i < per_sector && fat_sectors.size() < fat_sector_count; ++i) {
                fat_sectors.push_back(load_u32(s.data() + 4 * i));
            }
            id = load_u32(s.data() + 4 * per_sector);
            ++walked;
        }
    }
    cf.m_fat.reserve(static_cast<size_t>(fat_sector_count) * (cf.m_sector_size / 4));
    // The order of the ids matters: the n-th FAT sector describes the n-th run of sectors, so the
    // links must be appended in listed order for m_fat to be indexed by sector id.
    for (uint32_t fs : fat_sectors) {
        auto s = cf.sector(fs);
        if (s.size() < cf.m_sector_size) {
            return make_error("CFB: FAT sector outside the file");
        }
        for (uint32_t i = 0; i < cf.m_sector_size / 4; ++i) {
            cf.m_fat.push_back(load_u32(s.data() + 4 * i));
        }
    }
    // Entries for sectors past the end of the file are unusable; dropping them makes any chain
    // that reaches them fail as "outside the table".
    if (cf.m_fat.size() > cf.m_sector_count) {
        cf.m_fat.resize(cf.m_sector_count);
    }

    // Directory.
    auto dir_chain = cf.chain(cf.m_fat, first_dir, "directory");
    if (!dir_chain) {
        return dir_chain.error();
    }
    std::vector<RawEntry> raw;
    for (uint32_t id : dir_chain.value()) {
        auto s = cf.sector(id);
        for (size_t off = 0; off + DIR_ENTRY_SIZE <= s.size(); off += DIR_ENTRY_SIZE) {
            const uint8_t* e = s.data() + off;
            RawEntry r;
            uint16_t name_bytes = load_u16(e + 64);
            if (name_bytes > 64) {
                name_bytes = 64;
            }
            // The stored length counts bytes including the terminating zero unit, which is
            // dropped: 10 bytes mean 5 units and a 4-unit name. A length of 0 or 1 gives an empty
            // name instead of wrapping below zero.
            size_t units = name_bytes >= 2 ? name_bytes / 2 - 1 : 0;
            r.name = utf16le_bytes_to_utf8(std::span<const uint8_t>(e, units * 2));
            // The byte may hold a value the enum does not name. Such slots are kept for their
            // links but never become entries.
            r.type = static_cast<CfbEntryType>(e[66]);
            r.left = load_u32(e + 68);
            r.right = load_u32(e + 72);
            r.child = load_u32(e + 76);
            r.start = load_u32(e + 116);
            r.size = load_u64(e + 120);
            if (major == 3) {
                // Version 3 writers may leave garbage in the high half.
                r.size &= 0xFFFFFFFFu;
            }
            raw.push_back(std::move(r));
        }
    }
    if (raw.empty() || raw[0].type != CfbEntryType::Root) {
        return make_error("CFB: directory has no root entry");
    }

    // Mini stream and mini FAT.
    if (mini_fat_count > 0 && first_mini_fat != END_OF_CHAIN) {
        auto mf = cf.chain(cf.m_fat, first_mini_fat, "mini FAT");
        if (!mf) {
            return mf.error();
        }
        for (uint32_t id : mf.value()) {
            auto s = cf.sector(id);
            for (size_t off = 0; off + 4 <= s.size(); off += 4) {
                cf.m_mini_fat.push_back(load_u32(s.data() + off));
            }
        }
    }
    if (raw[0].size > 0) {
        if (raw[0].size > bytes.size()) {
            return make_error("CFB: mini stream larger than the file");
        }
        // The root entry's start and size describe the mini stream. It is fetched through read_big
        // whatever its size, since read_entry would send one below the cutoff to read_mini, which
        // needs the mini stream already loaded.
        auto ms = cf.read_big(raw[0].start, raw[0].size);
        if (!ms) {
            return ms.error();
        }
        cf.m_mini_stream = std::move(ms.value());
    }

    // Walk the tree: every storage's children form a binary tree through left/right.
    cf.m_entries.push_back(CfbEntry{"", CfbEntryType::Root, raw[0].start, raw[0].size});
    // Shared by the whole walk, so a slot reached from two different parents is refused as well as
    // a true cycle, and each slot is handled at most once.
    std::vector<bool> visited(raw.size(), false);
    visited[0] = true;
    struct Pending {
        uint32_t id;
        std::string parent;
        int depth;
    };
    std::vector<Pending> stack;
    if (raw[0].child != NO_STREAM) {
        stack.push_back({raw[0].child, "", 1});
    }
    // An explicit stack keeps long sibling chains from using call stack. An entry is listed before
    // its siblings, and a storage's children are pushed last, so its whole subtree comes out
    // before the siblings waiting below it.
    while (!stack.empty()) {
        Pending p = std::move(stack.back());
        stack.pop_back();
        if (p.id >= raw.size()) {
            return make_error("CFB: directory entry id out of range");
        }
        if (visited[p.id]) {
            return make_error("CFB: directory tree loops");
        }
        visited[p.id] = true;
        const RawEntry& r = raw[p.id];
        // Siblings keep the parent path and depth; only a child link goes one level down. They are
        // queued before the type test, so an unused slot in the middle of the tree does not cut
        // off what hangs below it.
        if (r.left != NO_STREAM) {
            stack.push_back({r.left, p.parent, p.depth});
        }
        if (r.right != NO_STREAM) {
            stack.push_back({r.right, p.parent, p.depth});
        }
        if (r.type != CfbEntryType::Storage && r.type != CfbEntryType::Stream) {
            continue;
        }
        std::string path = p.parent.empty() ? r.name : p.parent + "/" + r.name;
        cf.m_entries.push_back(CfbEntry{path, r.type, r.start, r.size});
        if (r.type == CfbEntryType::Storage && r.child != NO_STREAM) {
            if (p.depth >= MAX_STORAGE_DEPTH) {
                return make_error("CFB: storages nested too deeply");
            }
            stack.push_back({r.child, path, p.depth + 1});
        }
    }
    return cf;
}

// Runs a full exact pass before the case-insensitive one, so a stored "BodyText" wins over an
// earlier "bodytext" when the former is asked for. Among equal matches the first in list order is
// taken. The pointer refers into m_entries, and nullptr means no match.
const CfbEntry* CompoundFile::find(std::string_view path) const {
    for (const auto& e : m_entries) {
        if (e.path == path) {
            return &e;
        }
    }
    for (const auto& e : m_entries) {
        if (iequal_ascii(e.path, path)) {
            return &e;
        }
    }
    return nullptr;
}

bool CompoundFile::has_stream(std::string_view path) const {
    const CfbEntry* e = find(path);
    return e != nullptr && e->type == CfbEntryType::Stream;
}

Result<std::vector<uint8_t>> CompoundFile::read_stream(std::string_view path) const {
    const CfbEntry* e = find(path);
    if (e == nullptr || e->type != CfbEntryType::Stream) {
        return make_error("CFB: no stream named " + std::string(path));
    }
    return read_entry(*e);
}

// Tests the recorded size against the file before anything is reserved from it. Sizes up to 4095
// use mini sectors and 4096 upwards regular ones; the start sector is an index into a different
// table in each case.
Result<std::vector<uint8_t>> CompoundFile::read_entry(const CfbEntry& entry) const {
    if (entry.size > m_bytes.size()) {
        return make_error("CFB: stream larger than the file");
    }
    if (entry.size < m_mini_cutoff) {
        return read_mini(entry.start_sector, entry.size);
    }
    return read_big(entry.start_sector, entry.size);
}

// The whole chain is checked before copying, so a loop fails even if it lies beyond the bytes
// needed. Surplus sectors are ignored. For 5000 bytes in 512-byte sectors, nine are copied whole
// and the tenth gives 392.
Result<std::vector<uint8_t>> CompoundFile::read_big(uint32_t start, uint64_t size) const {
    std::vector<uint8_t> out;
    if (size == 0) {
        return out;
    }
    auto ids = chain(m_fat, start, "sector");
    if (!ids) {
        return ids.error();
    }
    out.reserve(static_cast<size_t>(size));
    for (uint32_t id : ids.value()) {
        if (out.size() >= size) {
            break;
        }
        auto s = sector(id);
        size_t take = static_cast<size_t>(std::min<uint64_t>(s.size(), size - out.size()));
        out.insert(out.end(), s.begin(), s.begin() + static_cast<std::ptrdiff_t>(take));
        // Only the sector at the end of the file can be short. Stopping there keeps later sectors
        // from being joined on after a gap, and the size test below then reports the shortfall.
        if (s.size() < m_sector_size && out.size() < size) {
            break;
        }
    }
    if (out.size() < size) {
        return make_error("CFB: stream is shorter than its recorded size");
    }
    return out;
}

// Works like read_big, but ids count 64-byte pieces of the mini stream, with no header to skip: id
// 10 starts at offset 640. A 100-byte stream takes 64 bytes from its first piece and 36 from the
// second.
Result<std::vector<uint8_t>> CompoundFile::read_mini(uint32_t start, uint64_t size) const {
    std::vector<uint8_t> out;
    if (size == 0) {
        return out;
    }
    if (size > m_mini_stream.size()) {
        return make_error("CFB: stream larger than the mini stream");
    }
    auto ids = chain(m_mini_fat, start, "mini-sector");
    if (!ids) {
        return ids.error();
    }
    out.reserve(static_cast<size_t>(size));
    for (uint32_t id : ids.value()) {
        if (out.size() >= size) {
            break;
        }
        uint64_t offset = static_cast<uint64_t>(id) * m_mini_sector_size;
        if (offset >= m_mini_stream.size()) {
            return make_error("CFB: mini sector outside the mini stream");
        }
        size_t avail = static_cast<size_t>(
            std::min<uint64_t>(m_mini_sector_size, m_mini_stream.size() - offset));
        size_t take = static_cast<size_t>(std::min<uint64_t>(avail, size - out.size()));
        auto begin = m_mini_stream.begin() + static_cast<std::ptrdiff_t>(offset);
        out.insert(out.end(), begin, begin + static_cast<std::ptrdiff_t>(take));
    }
    if (out.size() < size) {
        return make_error("CFB: stream is shorter than its recorded size");
    }
    return out;
}

} // namespace lumadoc::engine
