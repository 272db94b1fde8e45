// Documents over the engine's caps fail to open with the reader's "문서가 너무 큽니다" message,
// and the answer comes before the part over the cap is unpacked or parsed, however large the file
// says it is or unpacks to. The inputs are small: large parts are deflated runs made in the test,
// or data that cannot be inflated at all where the cap must be found without trying.
// tests/bench/engine_parse_bench.cpp prints what refusing them costs.

#include <gtest/gtest.h>
#include <zlib.h>

#include "hwp5_test_builder.hpp"
#include "lumadoc/engine/engine.hpp"
#include "lumadoc/engine/pages.hpp"
#include "model/limits.hpp"

namespace lumadoc::engine {
namespace {

using namespace test;

constexpr size_t MIB = size_t{1} << 20;

// Raw deflate of `chunk` repeated `times`, never holding the whole in memory, with its CRC.
Bytes deflate_repeated(const Bytes& chunk, size_t times, uint32_t* crc = nullptr) {
    z_stream zs{};
    deflateInit2(&zs, 6, Z_DEFLATED, -15, 8, Z_RLE);
    Bytes out;
    uLong sum = 0;
    Bytes buffer(256 * 1024);
    for (size_t i = 0; i < times; ++i) {
        zs.next_in = const_cast<Bytef*>(chunk.data());
        zs.avail_in = static_cast<uInt>(chunk.size());
        sum = ::crc32(sum, chunk.data(), static_cast<uInt>(chunk.size()));
        const int flush = i + 1 == times ? Z_FINISH : Z_NO_FLUSH;
        do {
            zs.next_out = buffer.data();
            zs.avail_out = static_cast<uInt>(buffer.size());
            deflate(&zs, flush);
            out.insert(out.end(), buffer.begin(), buffer.end() - zs.avail_out);
        } while (zs.avail_out == 0);
    }
    deflateEnd(&zs);
    if (crc) {
        *crc = static_cast<uint32_t>(sum);
    }
    return out;
}

const std::string NAMESPACES = " xmlns:hp=\"http://www.hancom.co.kr/hwpml/2011/paragraph\""
                               " xmlns:hs=\"http://www.hancom.co.kr/hwpml/2011/section\""
                               " xmlns:hh=\"http://www.hancom.co.kr/hwpml/2011/head\""
                               " xmlns:hc=\"http://www.hancom.co.kr/hwpml/2011/core\"";

// An HWPX package around a section part given as markup or already packed, with pictures.
Bytes hwpx(const std::string& section_markup, const std::vector<PackedZipItem>& packed = {},
           const std::string& manifest_extra = "") {
    std::string hpf =
        "<?xml version=\"1.0\"?><opf:package xmlns:opf=\"http://www.idpf.org/2007/opf/\">"
        "<opf:manifest><opf:item id=\"header\" href=\"Contents/header.xml\"/>"
        "<opf:item id=\"section0\" href=\"Contents/section0.xml\"/>" +
        manifest_extra +
        "</opf:manifest><opf:spine><opf:itemref idref=\"header\"/>"
        "<opf:itemref idref=\"section0\"/></opf:spine></opf:package>";
    std::vector<ZipItem> items = {
        {"mimetype", to_bytes("application/hwp+zip"), false},
        {"Contents/content.hpf", to_bytes(hpf), true},
        {"Contents/header.xml", to_bytes("<hh:head" + NAMESPACES + "/>"), true},
    };
    if (!section_markup.empty()) {
        items.push_back({"Contents/section0.xml",
                         to_bytes("<hs:sec" + NAMESPACES + ">" + section_markup + "</hs:sec>"),
                         true});
    }
    return build_zip(items, packed);
}

PackedZipItem packed_section(Bytes packed, uint32_t size, uint32_t crc) {
    return {"Contents/section0.xml", std::move(packed), size, crc};
}

// The same markup `times` times.
std::string repeated(std::string_view unit, size_t times) {
    std::string out;
    out.reserve(unit.size() * times);
    for (size_t i = 0; i < times; ++i) {
        out += unit;
    }
    return out;
}

Bytes hwp5_with_section(const Bytes& raw_section) {
    Hwp5Parts parts;
    parts.section = raw_section;
    return build_hwp5(parts);
}

Bytes hwp5_with_packed_section(const Bytes& packed) {
    return CfbBuilder()
        .stream("FileHeader", file_header(VERSION_5050, FLAG_COMPRESSED))
        .stream("DocInfo", zlib_deflate_raw(doc_info_stream()))
        .stream("BodyText/Section0", packed)
        .build()
        .bytes;
}

// Opens (and lays out) a document; the message of the failure, empty when it opened.
std::string open_message(const Bytes& bytes) {
    auto doc = open_document(bytes);
    if (!doc) {
        return doc.error().message;
    }
    FixedMetricMeasurer measurer;
    auto pages = PagedDocument::build(std::move(doc).value(), measurer);
    return pages.error() ? pages.error()->message : "";
}

TEST(Limits, MessagesSayWhatIsTooLargeInTheReadersWords) {
    struct Case {
        Error error;
        std::string expected;
    };
    const Case cases[] = {
        {too_large("구역 XML", 450 * MIB, 64 * MIB, Measure::Bytes),
         "문서가 너무 큽니다: 구역 XML 450 MB (최대 64 MB)"},
        {too_large("파일", 300 * MIB + 300 * 1024, 256 * MIB, Measure::Bytes),
         "문서가 너무 큽니다: 파일 300 MB (최대 256 MB)"},
        {too_large("그림 전체", 4 * MIB + 512 * 1024, 256 * MIB, Measure::Bytes),
         "문서가 너무 큽니다: 그림 전체 4.5 MB (최대 256 MB)"},
        {too_large("풀어낸 내용 전체", 3 * (MIB << 10) / 2, 512 * MIB, Measure::Bytes),
         "문서가 너무 큽니다: 풀어낸 내용 전체 1.5 GB (최대 512 MB)"},
        {too_large("구역 XML 요소", 3'000'001, 3'000'000, Measure::Count),
         "문서가 너무 큽니다: 구역 XML 요소 3,000,001개 (최대 3,000,000개)"},
        {over_limit("문단", 500'000, Measure::Count), "문서가 너무 큽니다: 문단 500,000개 초과"},
        {over_limit("쪽", 20'000, Measure::Pages), "문서가 너무 큽니다: 쪽 20,000쪽 초과"},
        {over_limit("구역 스트림", 64 * MIB, Measure::Bytes),
         "문서가 너무 큽니다: 구역 스트림 64 MB 초과"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(c.error.kind, ErrorKind::TooLarge);
        EXPECT_EQ(c.error.message, c.expected);
        EXPECT_EQ(c.error.message.rfind(user_message(ErrorKind::TooLarge), 0), 0u);
    }
}

TEST(Limits, AFileOverTheCapIsRefusedBeforeItIsCopied) {
    EXPECT_TRUE(check_document_size(MAX_DOCUMENT_BYTES));
    auto refused = check_document_size(MAX_DOCUMENT_BYTES + 1);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "문서가 너무 큽니다: 파일 256 MB (최대 256 MB)");
    auto large = check_document_size(uint64_t{5} << 30);
    ASSERT_FALSE(large);
    EXPECT_EQ(large.error().message, "문서가 너무 큽니다: 파일 5 GB (최대 256 MB)");
}

TEST(Limits, AnHwpxSectionDeclaredOverTheCapFailsBeforeItIsInflated) {
    // The archive declares 450 MB, as the file that found this did. Its data is no deflate
    // stream at all: had the reader tried to inflate it, the answer would be damage.
    Bytes garbage(4096, 0xFF);
    Bytes file = hwpx("", {packed_section(garbage, static_cast<uint32_t>(450 * MIB), 0)});
    EXPECT_EQ(open_message(file), "문서가 너무 큽니다: 구역 XML 450 MB (최대 64 MB)");
    // Declared at the cap, the same data is read, and found damaged.
    Bytes at_cap =
        hwpx("", {packed_section(garbage, static_cast<uint32_t>(MAX_XML_PART_BYTES), 0)});
    EXPECT_EQ(open_message(at_cap).rfind(user_message(ErrorKind::Damaged), 0), 0u);
}

TEST(Limits, AnHwpxPartInflatingPastItsDeclaredSizeStopsThere) {
    // The archive says 4 KB; the data would unpack to 64 MB.
    Bytes file = hwpx("", {packed_section(deflate_repeated(Bytes(MIB, ' '), 64), 4096, 0)});
    std::string message = open_message(file);
    EXPECT_EQ(message.rfind(user_message(ErrorKind::Damaged), 0), 0u) << message;
    EXPECT_NE(message.find("size limit"), std::string::npos) << message;
}

TEST(Limits, AnHwp5SectionStreamInflatingPastTheCapFailsAtTheCap) {
    // 256 MB of zeros in about 256 KB: the stream carries no size, so inflating stops at the cap.
    Bytes file = hwp5_with_packed_section(deflate_repeated(Bytes(MIB, 0), 256));
    ASSERT_LT(file.size(), 2 * MIB);
    EXPECT_EQ(open_message(file), "문서가 너무 큽니다: 구역 스트림 64 MB 초과");
}

TEST(Limits, ModelCountsOverTheirCapsFailTheOpen) {
    const Bytes empty_paragraph = record(T_PARA_HEADER, 0, {});
    Bytes hwp5_paragraphs;
    for (size_t i = 0; i <= MAX_PARAGRAPHS; ++i) {
        hwp5_paragraphs.insert(hwp5_paragraphs.end(), empty_paragraph.begin(),
                               empty_paragraph.end());
    }
    // One paragraph whose single character-shape record lists one run too many.
    Bytes runs_section = record(T_PARA_HEADER, 0, paragraph_header(1, 0, 0));
    {
        Bytes runs((MAX_CHAR_RUNS + 1) * 8, 0);
        Bytes r = record(T_PARA_CHAR_SHAPE, 1, runs);
        runs_section.insert(runs_section.end(), r.begin(), r.end());
    }
    struct Case {
        const char* name;
        Bytes file;
        std::string expected;
    };
    const Case cases[] = {
        {"HWP paragraphs", hwp5_with_section(hwp5_paragraphs),
         "문서가 너무 큽니다: 문단 500,000개 초과"},
        {"HWPX paragraphs", hwpx((repeated("<hp:p/>", MAX_PARAGRAPHS + 1))),
         "문서가 너무 큽니다: 문단 500,000개 초과"},
        {"HWP character-shape runs", hwp5_with_section(runs_section),
         "문서가 너무 큽니다: 글자 모양 구간 2,000,000개 초과"},
        {"HWPX table cells",
         hwpx(("<hp:p><hp:run><hp:tbl><hp:tr>" + repeated("<hp:tc/>", MAX_TABLE_CELLS + 1) +
               "</hp:tr></hp:tbl></hp:run></hp:p>")),
         "문서가 너무 큽니다: 표 칸 500,000개 초과"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(open_message(c.file), c.expected);
    }
}

TEST(Limits, DenseMarkupIsRefusedBeforeItsTreeIsBuilt) {
    // Four bytes a node: 12 MB of markup that would make 3M nodes. It never ends, so a parser
    // that got to it would report damage instead.
    Bytes file = hwpx("<hp:p>" + repeated("<a/>", MAX_XML_TAGS) + "<unclosed");
    std::string message = open_message(file);
    EXPECT_EQ(message.rfind("문서가 너무 큽니다: 구역 XML 요소 3,000,00", 0), 0u) << message;
    EXPECT_NE(message.find("(최대 3,000,000개)"), std::string::npos) << message;
    Bytes attributes = hwpx("<hp:p" + repeated(" a=\"\"", MAX_XML_ATTRIBUTES) + "/>");
    message = open_message(attributes);
    EXPECT_EQ(message.rfind("문서가 너무 큽니다: 구역 XML 속성 6,000,00", 0), 0u) << message;
}

TEST(Limits, PicturesOverTheirTotalFailTheOpen) {
    // No deflate data either: the declared size alone refuses it.
    PackedZipItem picture{"BinData/image1.png", Bytes(4096, 0xFF), static_cast<uint32_t>(300 * MIB),
                          0};
    Bytes file = hwpx("<hp:p/>", {picture},
                      "<opf:item id=\"image1\" href=\"BinData/image1.png\" "
                      "media-type=\"image/png\"/>");
    EXPECT_EQ(open_message(file),
              "문서가 너무 큽니다: 그림 BinData/image1.png 300 MB (최대 256 MB)");
}

TEST(Limits, APageHoldsABoundedAmountOfPictureData) {
    // A 5 MB PNG shown twenty times on one page: nineteen copies of its data (6.7 MB each as
    // text) fit the page's 128 MB, the twentieth is drawn as a missing picture.
    ByteBuilder png;
    png.bytes(Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'});
    png.u32(0x0D000000).ascii("IHDR").u32(0x01000000).u32(0x01000000); // big-endian 13, 1 x 1
    png.pad_to(MIB);
    uint32_t crc = 0;
    PackedZipItem picture{"BinData/image1.png", deflate_repeated(png.data(), 5, &crc),
                          static_cast<uint32_t>(5 * MIB), crc};
    const std::string pic =
        "<hp:pic><hp:sz width=\"7200\" height=\"7200\"/><hp:pos treatAsChar=\"0\" "
        "vertRelTo=\"PAPER\" horzRelTo=\"PAPER\" vertOffset=\"7200\" horzOffset=\"7200\"/>"
        "<hc:img binaryItemIDRef=\"image1\"/></hp:pic>";
    Bytes file = hwpx("<hp:p><hp:run>" + repeated(pic, 20) + "</hp:run></hp:p>", {picture},
                      "<opf:item id=\"image1\" href=\"BinData/image1.png\" "
                      "media-type=\"image/png\"/>");
    auto doc = open_document(file);
    ASSERT_TRUE(doc) << doc.error().message;
    FixedMetricMeasurer measurer;
    auto pages = PagedDocument::build(std::move(doc).value(), measurer);
    ASSERT_EQ(pages.page_count(), 1u);
    std::string svg = pages.render_svg(0, measurer);
    auto count = [&](std::string_view what) {
        size_t n = 0;
        for (size_t at = svg.find(what); at != std::string::npos; at = svg.find(what, at + 1)) {
            ++n;
        }
        return n;
    };
    EXPECT_EQ(count("data:image/png;base64,"), 19u);
    EXPECT_EQ(count("fill=\"#f2f2f2\""), 1u);
    EXPECT_LT(svg.size(), MAX_PAGE_PICTURE_BYTES + MIB);
    // The next page starts with the whole allowance again.
    EXPECT_EQ(pages.render_svg(0, measurer).size(), svg.size());
}

TEST(Limits, TooManyPagesFailTheLayout) {
    Bytes file = hwpx((repeated("<hp:p pageBreak=\"1\"/>", MAX_PAGES + 1)));
    auto doc = open_document(file);
    ASSERT_TRUE(doc) << doc.error().message;
    FixedMetricMeasurer measurer;
    auto pages = PagedDocument::build(std::move(doc).value(), measurer);
    ASSERT_TRUE(pages.error().has_value());
    EXPECT_EQ(pages.error()->message, "문서가 너무 큽니다: 쪽 20,000쪽 초과");
    EXPECT_EQ(pages.page_count(), 0u);
}

TEST(Limits, ADocumentJustUnderTheCapsOpens) {
    Bytes file = hwpx((repeated("<hp:p pageBreak=\"1\"/>", MAX_PAGES)));
    EXPECT_EQ(open_message(file), "");
}

} // namespace
} // namespace lumadoc::engine
