/*
 * Builds ZIP archives in memory and checks that ZipArchive lists and reads their entries, finds
 * the end record behind a comment, and refuses damaged bytes. The damage cases share one valid
 * archive: each patches a copy at fixed ZIP header offsets, then opens it and reads the entries
 * until an error comes back.
 */
#include "container/zip_archive.hpp"

#include "container/byte_reader.hpp"

#include <gtest/gtest.h>

#include "byte_builder.hpp"

namespace lumadoc::engine {
namespace {

using test::Bytes;
using test::to_bytes;

TEST(ZipArchive, ReadsStoredAndDeflatedEntriesInAnyOrder) {
    Bytes big(70000);
    for (size_t i = 0; i < big.size(); ++i) {
        // 251 shares no factor with a power of two, so data shifted by a block of such a size
        // would not compare equal.
        big[i] = static_cast<uint8_t>(i % 251);
    }
    Bytes zip = test::build_zip({
        {"Contents/section0.xml", to_bytes("<hs:sec/>"), true},
        {"BinData/image1.bin", big, true},
        {"empty", {}, false},
        {"mimetype", to_bytes("application/hwp+zip"), false},
    });
    auto archive = ZipArchive::open(zip);
    ASSERT_TRUE(archive) << archive.error().message;
    ASSERT_EQ(archive->entries().size(), 4u);
    // Entries keep the order they were written in, so mimetype is found last and need not come
    // first.
    EXPECT_EQ(archive->entries()[3].name, "mimetype");
    auto mime = archive->read("mimetype");
    ASSERT_TRUE(mime);
    EXPECT_EQ(std::string(mime->begin(), mime->end()), "application/hwp+zip");
    auto image = archive->read("BinData/image1.bin");
    ASSERT_TRUE(image) << image.error().message;
    EXPECT_EQ(image.value(), big);
    auto empty = archive->read("empty");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
    EXPECT_FALSE(archive->read("missing"));
}

TEST(ZipArchive, FindsTheEndRecordBehindAComment) {
    Bytes zip = test::build_zip({{"a", to_bytes("x"), false}});
    // Comment length field is the last two bytes of the end record.
    zip[zip.size() - 2] = 5;
    // Five bytes match the length just set. The end record no longer sits 22 bytes before the end,
    // so it has to be searched for.
    zip.insert(zip.end(), {'h', 'e', 'l', 'l', 'o'});
    auto archive = ZipArchive::open(zip);
    ASSERT_TRUE(archive) << archive.error().message;
    EXPECT_EQ(archive->entries().size(), 1u);
}

TEST(ZipArchive, RefusesDamagedArchives) {
    Bytes good = test::build_zip({{"mimetype", to_bytes("application/hwp+zip"), false},
                                  {"doc.xml", to_bytes("<a>hello hello hello</a>"), true}});
    // Some damage shows only when an entry's data is read, so opening alone is not enough. The
    // first error is returned.
    auto open_and_read_all = [](const Bytes& bytes) -> Result<void> {
        auto archive = ZipArchive::open(bytes);
        if (!archive) {
            return archive.error();
        }
        for (const auto& e : archive->entries()) {
            auto data = archive->read(e);
            if (!data) {
                return data.error();
            }
        }
        return {};
    };
    // The untouched archive must pass first, otherwise the refusals below would prove nothing.
    ASSERT_TRUE(open_and_read_all(good));

    struct Case {
        const char* name;
        void (*mutate)(Bytes&);
        const char* message_start;
    };
    // Without a comment the end record is the last 22 bytes, with the entry count at size - 12 and
    // the directory offset at size - 6. The first entry's data starts at 30 + 8: the fixed local
    // header, then the name mimetype.
    const Case cases[] = {
        {"no end record", [](Bytes& b) { b.erase(b.end() - 22, b.end()); },
         "ZIP: no end of central directory"},
        {"flipped data byte (CRC)", [](Bytes& b) { b[30 + 8] ^= 0x20; }, "ZIP: CRC mismatch"},
        {"encrypted flag",
         [](Bytes& b) {
             b[6] |= 1; // local header flags
             size_t cd = load_u32(b.data() + b.size() - 6);
             b[cd + 8] |= 1; // central header flags
         },
         "ZIP: entry mimetype is encrypted"},
        {"central directory offset past the end",
         [](Bytes& b) { test::patch_u32(b, b.size() - 6, 0x7FFFFFF0); },
         "ZIP: central directory outside the file"},
        {"local header offset past the end",
         [](Bytes& b) {
             size_t cd = load_u32(b.data() + b.size() - 6);
             // Byte 42 of a central header holds the local header offset; the directory itself
             // stays readable.
             test::patch_u32(b, cd + 42, 0x7FFFFFF0);
         },
         "ZIP: bad local header"},
        {"entry count larger than the directory", [](Bytes& b) { b[b.size() - 12] = 9; }, "ZIP: "},
        {"compressed size past the end",
         [](Bytes& b) {
             size_t cd = load_u32(b.data() + b.size() - 6);
             // Byte 20 of a central header holds the compressed size.
             test::patch_u32(b, cd + 20, 0x7FFFFFF0);
         },
         "ZIP: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes b = good;
        c.mutate(b);
        auto r = open_and_read_all(b);
        ASSERT_FALSE(r);
        // rfind from position 0 can match only at the start, so this is a prefix test; rows with
        // just "ZIP: " leave open which check refuses.
        EXPECT_EQ(r.error().message.rfind(c.message_start, 0), 0u) << r.error().message;
    }
}

} // namespace
} // namespace lumadoc::engine
