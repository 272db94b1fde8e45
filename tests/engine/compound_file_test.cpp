/*
 * Builds small compound files in memory with CfbBuilder, opens them with CompoundFile and compares
 * what is read with what was put in, then damages single links or header fields and expects a
 * refusal. Stream contents come from pattern, which gives the same bytes again for the same size
 * and seed. The damage tests build a file, copy its bytes and patch or shorten the copy before
 * opening it. Broken headers and directory loops must fail in open, while broken sector chains
 * must open and fail in read_stream.
 */
#include "container/compound_file.hpp"

#include "container/byte_reader.hpp"

#include <gtest/gtest.h>

#include "byte_builder.hpp"

namespace lumadoc::engine {
namespace {

using test::Bytes;
using test::CfbBuilder;

Bytes pattern(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) {
        // 7 * 256 is a multiple of 256, so without i >> 8 the bytes would repeat every 256 and two
        // swapped sectors would compare equal. With it, neighbouring 512-byte sectors differ by 2
        // in every byte.
        b[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
    }
    return b;
}

TEST(CompoundFile, ReadsStreamsOnBothSidesOfTheMiniStreamCutoff) {
    // Sizes around the 64-byte mini sector, the 512-byte sector and the 4096-byte cutoff.
    const size_t sizes[] = {0, 1, 63, 64, 65, 511, 512, 513, 4095, 4096, 4097, 10000};
    CfbBuilder builder;
    for (size_t i = 0; i < std::size(sizes); ++i) {
        // Each stream has its own seed, so bytes fetched from the start of another stream do not
        // match.
        builder.stream("S" + std::to_string(i), pattern(sizes[i], static_cast<uint8_t>(i)));
    }
    auto built = builder.build();
    auto cf = CompoundFile::open(built.bytes);
    ASSERT_TRUE(cf) << cf.error().message;
    for (size_t i = 0; i < std::size(sizes); ++i) {
        SCOPED_TRACE(sizes[i]);
        auto data = cf->read_stream("S" + std::to_string(i));
        ASSERT_TRUE(data) << data.error().message;
        EXPECT_EQ(data.value(), pattern(sizes[i], static_cast<uint8_t>(i)));
    }
}

TEST(CompoundFile, ResolvesNestedStoragePaths) {
    auto built = CfbBuilder()
                     .stream("FileHeader", pattern(256, 1))
                     .stream("BodyText/Section0", pattern(100, 2))
                     .stream("BodyText/Section1", pattern(5000, 3))
                     .stream("BinData/BIN0001.png", pattern(30, 4))
                     .build();
    auto cf = CompoundFile::open(built.bytes);
    ASSERT_TRUE(cf) << cf.error().message;
    EXPECT_TRUE(cf->has_stream("BodyText/Section1"));
    EXPECT_FALSE(cf->has_stream("BodyText"));         // a storage, not a stream
    EXPECT_TRUE(cf->has_stream("bodytext/section0")); // names compare case-insensitively
    // A bare name is looked up at the root only, so a stream inside a storage needs its full path.
    EXPECT_FALSE(cf->has_stream("Section0"));
    auto s1 = cf->read_stream("BodyText/Section1");
    ASSERT_TRUE(s1);
    EXPECT_EQ(s1.value(), pattern(5000, 3));
}

TEST(CompoundFile, FollowsTheDifatPastTheHeaderSlots) {
    // 120 FAT sectors need 11 ids beyond the 109 in the header, so the reader must follow
    // the DIFAT chain to find the FAT entries of the streams placed at the start.
    auto built = CfbBuilder().min_fat_sectors(120).stream("Big", pattern(9000, 9)).build();
    // Guards the premise: with 109 FAT sectors or fewer the header alone would list them and the
    // DIFAT chain would go untested.
    ASSERT_EQ(built.fat_sectors.size(), 120u);
    auto cf = CompoundFile::open(built.bytes);
    ASSERT_TRUE(cf) << cf.error().message;
    auto data = cf->read_stream("Big");
    ASSERT_TRUE(data) << data.error().message;
    EXPECT_EQ(data.value(), pattern(9000, 9));

    // With the DIFAT count cleared the FAT is incomplete and the file is refused.
    Bytes broken = built.bytes;
    test::patch_u32(broken, 0x48, 0);
    EXPECT_FALSE(CompoundFile::open(broken));
}

TEST(CompoundFile, RefusesLoopsAndOutOfRangeLinks) {
    struct Case {
        const char* name;
        void (*mutate)(Bytes&, const CfbBuilder::Built&);
        const char* message;
    };
    const Case cases[] = {
        {"sector chain loops back on itself",
         [](Bytes& b, const CfbBuilder::Built& built) {
             uint32_t s = built.start.at("Big");
             // Makes the chain s, s+1, s+2, s+3, s. This relies on the builder placing a stream in
             // consecutive sectors; 6000 bytes take 12, so s + 3 is inside it.
             test::patch_u32(b, built.fat_entry_offset(s + 3), s);
         },
         "CFB: sector chain loops"},
        {"sector chain leaves the FAT",
         [](Bytes& b, const CfbBuilder::Built& built) {
             uint32_t s = built.start.at("Big");
             test::patch_u32(b, built.fat_entry_offset(s + 1), 0x00FFFFFF);
         },
         "CFB: sector chain points outside the table"},
        {"sector chain ends early",
         [](Bytes& b, const CfbBuilder::Built& built) {
             uint32_t s = built.start.at("Big");
             // 0xFFFFFFFE marks the end of a chain, which leaves 2 sectors, 1024 bytes, for a
             // stream recorded as 6000.
             test::patch_u32(b, built.fat_entry_offset(s + 1), 0xFFFFFFFE);
         },
         "CFB: stream is shorter than its recorded size"},
        {"mini chain loops",
         [](Bytes& b, const CfbBuilder::Built& built) {
             uint32_t s = built.start.at("Small");
             // 300 bytes take 5 mini sectors, so s + 1 belongs to the stream and now leads back to
             // its start.
             test::patch_u32(b, built.mini_fat_entry_offset(s + 1), s);
         },
         "CFB: mini-sector chain loops"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto built =
            CfbBuilder().stream("Big", pattern(6000, 1)).stream("Small", pattern(300, 2)).build();
        Bytes bytes = built.bytes;
        c.mutate(bytes, built);
        auto cf = CompoundFile::open(bytes);
        ASSERT_TRUE(cf) << cf.error().message;
        // The case name picks the stream to read, so a case that damages the mini FAT needs "mini"
        // in its name.
        auto which = std::string(c.name).find("mini") != std::string::npos ? "Small" : "Big";
        auto data = cf->read_stream(which);
        ASSERT_FALSE(data);
        EXPECT_EQ(data.error().message, c.message);
    }
}

TEST(CompoundFile, RefusesADirectoryTreeThatLoops) {
    auto built = CfbBuilder().stream("A", pattern(10, 1)).stream("B", pattern(10, 2)).build();
    Bytes bytes = built.bytes;
    // Entry 2 ("B") gets entry 1 ("A") as its right sibling: A -> B -> A.
    size_t dir = (static_cast<size_t>(load_u32(bytes.data() + 0x30)) + 1) * 512;
    // Directory entries are 128 bytes and hold the right sibling id at offset 72, so entry 2 is
    // patched at 2 * 128 + 72 = 328.
    test::patch_u32(bytes, dir + 2 * 128 + 72, 1);
    auto cf = CompoundFile::open(bytes);
    ASSERT_FALSE(cf);
    EXPECT_EQ(cf.error().message, "CFB: directory tree loops");
}

TEST(CompoundFile, RefusesBrokenHeadersAndTruncation) {
    auto built = CfbBuilder().stream("Big", pattern(6000, 1)).build();
    struct Case {
        const char* name;
        Bytes bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}});
    cases.push_back({"header only", Bytes(built.bytes.begin(), built.bytes.begin() + 512)});
    Bytes bad_order = built.bytes;
    bad_order[0x1C] = 0;
    cases.push_back({"byte order", bad_order});
    Bytes huge_fat = built.bytes;
    test::patch_u32(huge_fat, 0x2C, 0x7FFFFFFF);
    cases.push_back({"FAT sector count", huge_fat});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(CompoundFile::open(c.bytes));
    }
    // Cutting the file inside a stream is found when that stream is read.
    Bytes cut(built.bytes.begin(), built.bytes.end() - 2000);
    auto cf = CompoundFile::open(cut);
    // Either outcome passes: open may refuse the shortened file, but if it accepts it, the read
    // has to fail.
    if (cf) {
        EXPECT_FALSE(cf->read_stream("Big"));
    }
}

} // namespace
} // namespace lumadoc::engine
