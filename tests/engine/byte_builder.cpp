/*
 * Assembles test inputs in memory: compound files, tagged records, raw deflate data and ZIP
 * archives. For a compound file, build() lays out the large streams, then the mini stream, the
 * mini FAT and the directory, each as a chain of 512-byte sectors. The FAT and DIFAT sectors
 * follow, because their number depends on everything before them. The header is written last, when
 * all positions are known, yet goes first in the output.
 */
#include "byte_builder.hpp"

#include <zlib.h>

#include <algorithm>

namespace lumadoc::engine::test {
namespace {

constexpr uint32_t END_OF_CHAIN = 0xFFFFFFFE;
constexpr uint32_t FREE = 0xFFFFFFFF;
constexpr uint32_t FAT_SECTOR = 0xFFFFFFFD;
constexpr uint32_t DIFAT_SECTOR = 0xFFFFFFFC;
// Same bits as FREE, but used in directory entries, where it marks an absent link.
constexpr uint32_t NO_STREAM = 0xFFFFFFFF;

// A directory entry in the making. Its index in `nodes` is the number that `child` and `right`
// refer to; `children` serves only the build and is turned into those links before writing.
struct DirNode {
    std::string name;
    uint8_t type = 0; // 1 storage, 2 stream, 5 root
    uint32_t start = END_OF_CHAIN;
    uint64_t size = 0;
    std::vector<uint32_t> children;
    uint32_t right = NO_STREAM;
    uint32_t child = NO_STREAM;
};

} // namespace

CfbBuilder::Built CfbBuilder::build() const {
    Built out;
    std::vector<Bytes> sectors;
    std::vector<uint32_t> fat;
    // Cuts data into sectors, pads the last with zeros and returns the number of the first. 1000
    // bytes take two sectors, the second with 24 bytes of padding. Each sector gets its FAT entry
    // at the same moment, so `fat` and `sectors` stay equal in length and an index means the same
    // in both.
    auto alloc_chain = [&](const Bytes& data) -> uint32_t {
        if (data.empty()) {
            return END_OF_CHAIN;
        }
        size_t n = (data.size() + 511) / 512;
        auto first = static_cast<uint32_t>(sectors.size());
        for (size_t i = 0; i < n; ++i) {
            Bytes s(data.begin() + static_cast<std::ptrdiff_t>(i * 512),
                    data.begin() +
                        static_cast<std::ptrdiff_t>(std::min(data.size(), (i + 1) * 512)));
            s.resize(512, 0);
            sectors.push_back(std::move(s));
            fat.push_back(i + 1 < n ? first + static_cast<uint32_t>(i) + 1 : END_OF_CHAIN);
        }
        return first;
    };

    std::vector<DirNode> nodes(1);
    nodes[0].name = "Root Entry";
    nodes[0].type = 5;
    Bytes mini_stream;
    std::vector<uint32_t> mini_fat;
    for (const auto& s : m_streams) {
        uint32_t parent = 0;
        size_t from = 0;
        // Walks the path from the root and creates what is not there yet: "BodyText/Section0"
        // yields a storage and, under it, a stream. A second stream in the same storage finds the
        // existing node.
        for (;;) {
            size_t slash = s.path.find('/', from);
            std::string part =
                s.path.substr(from, slash == std::string::npos ? std::string::npos : slash - from);
            bool leaf = slash == std::string::npos;
            uint32_t found = NO_STREAM;
            for (uint32_t c : nodes[parent].children) {
                if (nodes[c].name == part) {
                    found = c;
                }
            }
            if (found == NO_STREAM) {
                found = static_cast<uint32_t>(nodes.size());
                DirNode n;
                n.name = part;
                n.type = leaf ? 2 : 1;
                nodes.push_back(n);
                nodes[parent].children.push_back(found);
            }
            parent = found;
            if (leaf) {
                break;
            }
            from = slash + 1;
        }
        // Taken only after the walk, since push_back may move the nodes and leave an earlier
        // reference dangling. If a path is given twice, the later data replaces start and size in
        // the same entry.
        DirNode& n = nodes[parent];
        n.size = s.data.size();
        // Must agree with the cutoff in the header: readers compare a stream's size with it to
        // tell whether its start is a sector or a mini sector.
        if (s.data.size() >= 4096) {
            n.start = alloc_chain(s.data);
        } else if (!s.data.empty()) {
            // Small streams share the mini stream in 64-byte units: 100 bytes take two units and
            // push it forward by 128. The resize below keeps its length in step with mini_fat, so
            // the next stream begins on a unit boundary.
            size_t count = (s.data.size() + 63) / 64;
            auto first = static_cast<uint32_t>(mini_fat.size());
            for (size_t i = 0; i < count; ++i) {
                mini_fat.push_back(i + 1 < count ? first + static_cast<uint32_t>(i) + 1
                                                 : END_OF_CHAIN);
            }
            n.start = first;
            mini_stream.insert(mini_stream.end(), s.data.begin(), s.data.end());
            mini_stream.resize(mini_fat.size() * 64, 0);
        }
        // For a stream under 4096 bytes this is a mini sector number, and for an empty one
        // END_OF_CHAIN.
        out.start[s.path] = n.start;
    }
    // The mini stream is itself an ordinary sector chain, reached through the root entry. It can
    // be placed only now that all streams have been added.
    nodes[0].start = alloc_chain(mini_stream);
    nodes[0].size = mini_stream.size();
    uint32_t mini_fat_sectors = 0;
    uint32_t mini_fat_start = END_OF_CHAIN;
    if (!mini_fat.empty()) {
        ByteBuilder mf;
        for (uint32_t v : mini_fat) {
            mf.u32(v);
        }
        // Bytes of 0xFF make the unused entries read as FREE.
        mf.pad_to((mf.size() + 511) / 512 * 512, 0xFF);
        mini_fat_sectors = static_cast<uint32_t>(mf.size() / 512);
        mini_fat_start = alloc_chain(mf.data());
    }
    out.mini_fat_start = mini_fat_start;

    // Siblings are strung together by their right links alone. Children A, B and C give child = A,
    // A.right = B and B.right = C.
    for (auto& n : nodes) {
        for (size_t i = 0; i < n.children.size(); ++i) {
            if (i == 0) {
                n.child = n.children[0];
            }
            if (i + 1 < n.children.size()) {
                nodes[n.children[i]].right = n.children[i + 1];
            }
        }
    }
    ByteBuilder dir;
    for (const auto& n : nodes) {
        // Each entry is 128 bytes, the first 64 for the name. The name has to fit there in
        // two-byte units with its terminator, so 31 characters at most.
        size_t start = dir.size();
        for (char c : n.name) {
            dir.u16(static_cast<uint8_t>(c)); // name, ASCII only in tests
        }
        dir.u16(0).pad_to(start + 64);
        // The terminator counts: "Root Entry" gives (10 + 1) * 2 = 22.
        dir.u16(static_cast<uint32_t>((n.name.size() + 1) * 2)); // name length in bytes
        dir.u8(n.type).u8(1);                                    // type, colour black
        dir.u32(NO_STREAM).u32(n.right).u32(n.child);            // left, right, child
        dir.zeros(16 + 4 + 16);                                  // class id, state, times
        dir.u32(n.start).u64(n.size);
    }
    // Fills the last directory sector with entries of type 0, four entries to a sector. Five nodes
    // take 640 bytes, so three blank entries bring the directory to 1024.
    while (dir.size() % 512 != 0) {
        size_t start = dir.size();
        dir.zeros(64).u16(0).u8(0).u8(0).u32(NO_STREAM).u32(NO_STREAM).u32(NO_STREAM);
        dir.pad_to(start + 128);
    }
    uint32_t dir_start = alloc_chain(dir.data());

    // The FAT also has to describe its own sectors and the DIFAT's, so the counts are recomputed
    // until they stop changing. 127 other sectors fit one FAT sector (127 + 1 = 128), while 128
    // need two.
    uint32_t nfat = 1;
    uint32_t ndifat = 0;
    for (;;) {
        auto total = static_cast<uint32_t>(sectors.size()) + nfat + ndifat;
        uint32_t need = std::max<uint32_t>({(total + 127) / 128, m_min_fat_sectors, 1});
        // The header lists 109 FAT sectors and each DIFAT sector another 127: 110 to 236 FAT
        // sectors need one DIFAT sector, 237 need two.
        uint32_t need_difat = need > 109 ? (need - 109 + 126) / 127 : 0;
        if (need == nfat && need_difat == ndifat) {
            break;
        }
        nfat = need;
        ndifat = need_difat;
    }
    auto first_fat = static_cast<uint32_t>(sectors.size());
    for (uint32_t i = 0; i < nfat; ++i) {
        out.fat_sectors.push_back(first_fat + i);
        fat.push_back(FAT_SECTOR);
    }
    uint32_t first_difat = first_fat + nfat;
    for (uint32_t i = 0; i < ndifat; ++i) {
        fat.push_back(DIFAT_SECTOR);
    }
    // All entries, including those for the FAT and DIFAT sectors, must be in place before the FAT
    // is cut into sectors below; those sectors are appended in the order first_fat and first_difat
    // assume.
    fat.resize(static_cast<size_t>(nfat) * 128, FREE);
    for (uint32_t i = 0; i < nfat; ++i) {
        ByteBuilder s;
        for (uint32_t k = 0; k < 128; ++k) {
            s.u32(fat[i * 128 + k]);
        }
        sectors.push_back(s.take());
    }
    for (uint32_t d = 0; d < ndifat; ++d) {
        ByteBuilder s;
        for (uint32_t k = 0; k < 127; ++k) {
            // DIFAT sector 0 lists FAT sectors 109 to 235, sector 1 starts at 236. The 128th slot
            // holds the number of the next DIFAT sector.
            uint32_t idx = 109 + d * 127 + k;
            s.u32(idx < nfat ? out.fat_sectors[idx] : FREE);
        }
        s.u32(d + 1 < ndifat ? first_difat + d + 1 : END_OF_CHAIN);
        sectors.push_back(s.take());
    }

    // The fields add up to 512 bytes, so sector n starts at offset (n + 1) * 512. The shifts 9 and
    // 6 stand for the 512-byte and 64-byte units used above.
    ByteBuilder h;
    h.bytes(std::vector<uint8_t>{0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1}); // magic
    h.zeros(16);                                                                   // class id
    h.u16(0x3E).u16(3);                          // minor, major version
    h.u16(0xFFFE).u16(9).u16(6);                 // byte order, sector shift, mini shift
    h.zeros(6);                                  // reserved
    h.u32(0);                                    // directory sector count (v3: 0)
    h.u32(nfat).u32(dir_start).u32(0);           // FAT sectors, first dir, transaction
    h.u32(4096);                                 // mini-stream cutoff
    h.u32(mini_fat_start).u32(mini_fat_sectors); // mini FAT
    h.u32(ndifat ? first_difat : END_OF_CHAIN).u32(ndifat);
    for (uint32_t i = 0; i < 109; ++i) {
        h.u32(i < nfat ? out.fat_sectors[i] : FREE);
    }
    for (const auto& s : sectors) {
        h.bytes(s);
    }
    out.bytes = h.take();
    return out;
}

// Packs tag, level and size into one 32-bit word, at bits 0, 10 and 20. Tag and level are not
// masked, so both must stay below 1024. A size field of 0xFFF announces that the real size follows
// in a second word, which is why a payload of exactly 4095 bytes already takes the long form;
// force_extended selects it for shorter ones.
Bytes record(uint32_t tag, uint32_t level, std::span<const uint8_t> payload, bool force_extended) {
    ByteBuilder b;
    bool extended = force_extended || payload.size() >= 0xFFF;
    uint32_t size_field = extended ? 0xFFF : static_cast<uint32_t>(payload.size());
    b.u32(tag | (level << 10) | (size_field << 20));
    if (extended) {
        b.u32(static_cast<uint32_t>(payload.size()));
    }
    b.bytes(payload);
    return b.take();
}

Bytes zlib_deflate_raw(std::span<const uint8_t> data, int level) {
    z_stream zs{};
    // Window bits of -15 leave out the zlib header and checksum, as ZIP entries require. The
    // buffer is large enough for one deflate call to finish the stream.
    deflateInit2(&zs, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    Bytes out(deflateBound(&zs, static_cast<uLong>(data.size())) + 16);
    zs.next_in = const_cast<Bytef*>(data.data());
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

Bytes build_zip(const std::vector<ZipItem>& items) {
    return build_zip(items, {});
}

// Writes `items` first, then `packed`. The former are compressed and checksummed here; the latter
// go in as given, with the caller's CRC and size, so the headers can state figures that differ
// from the content.
Bytes build_zip(const std::vector<ZipItem>& items, const std::vector<PackedZipItem>& packed) {
    ByteBuilder local;
    ByteBuilder central;
    auto add = [&](const std::string& name, const Bytes& body, uint16_t method, uint32_t crc,
                   uint32_t size) {
        // Read before the local header is appended, because the central directory entry must point
        // at the start of that header.
        auto offset = static_cast<uint32_t>(local.size());
        local.u32(0x04034B50).u16(20).u16(0).u16(method); // signature, version, flags, method
        local.u16(0).u16(0).u32(crc);                     // time, date, CRC-32
        local.u32(static_cast<uint32_t>(body.size())).u32(size);
        local.u16(static_cast<uint32_t>(name.size())).u16(0); // name, extra lengths
        local.ascii(name).bytes(body);
        central.u32(0x02014B50).u16(20).u16(20).u16(0).u16(method);
        central.u16(0).u16(0).u32(crc);
        central.u32(static_cast<uint32_t>(body.size())).u32(size);
        central.u16(static_cast<uint32_t>(name.size())).u16(0).u16(0); // name, extra, comment
        central.u16(0).u16(0).u32(0);                                  // disk, attributes
        central.u32(offset).ascii(name);
    };
    for (const auto& item : items) {
        uint32_t crc = static_cast<uint32_t>(
            ::crc32(0, item.data.data(), static_cast<uInt>(item.data.size())));
        Bytes body = item.deflate ? zlib_deflate_raw(item.data) : item.data;
        add(item.name, body, item.deflate ? 8 : 0, crc, static_cast<uint32_t>(item.data.size()));
    }
    for (const auto& item : packed) {
        add(item.name, item.packed, 8, item.crc, item.size);
    }
    const size_t count = items.size() + packed.size();
    // Both values are taken before the directory is appended: afterwards local.size() would no
    // longer be the directory's offset.
    auto cd_offset = static_cast<uint32_t>(local.size());
    auto cd_size = static_cast<uint32_t>(central.size());
    local.bytes(central.data());
    local.u32(0x06054B50).u16(0).u16(0); // end record, disk numbers
    local.u16(static_cast<uint32_t>(count)).u16(static_cast<uint32_t>(count));
    local.u32(cd_size).u32(cd_offset).u16(0); // directory size, offset, comment length
    return local.take();
}

} // namespace lumadoc::engine::test
