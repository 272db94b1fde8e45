/*
 * Builds small HWP 5 documents and raw record streams in memory, varies or damages one layer at a
 * time, and checks the model, text or error that comes back. Input is assembled from the inside
 * out: a payload is wrapped in a record with a tag and level, records are joined into a stream,
 * the stream may be deflated or encrypted, and it is then stored in a compound file. Most tests go
 * through open_document, while record splitting, character attributes and format detection are
 * called directly. Nested content depends on record order and level, since children follow their
 * parent at a deeper level.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "distribution_builder.hpp"
#include "hwp5_test_builder.hpp"
#include "lumadoc/engine/engine.hpp"
#include "records/distribution.hpp"
#include "records/hwp5_parts.hpp"
#include "records/record_stream.hpp"

namespace lumadoc::engine {
namespace {

using namespace test;

TEST(RecordStream, DecodesTagLevelAndBothSizeForms) {
    // The size field in a record header has 12 bits and so cannot express 5000. The fill byte lets
    // the check at index 4999 show that the payload was read to its very end.
    Bytes big(5000, 0xAB);
    ByteBuilder s;
    s.bytes(record(66, 0, to_bytes("abc")));
    s.bytes(record(67, 1, big));                  // 5000 bytes: size must be extended
    s.bytes(record(68, 2, to_bytes("xy"), true)); // small payload in extended form
    s.bytes(record(0x3FF, 0x3FF, {}));            // largest tag and level, empty
    auto records = split_records(s.data());
    // Stops here on failure, because the indexing below needs a result with four records in it.
    ASSERT_TRUE(records) << records.error().message;
    ASSERT_EQ(records->size(), 4u);
    const auto& r = records.value();
    EXPECT_EQ(r[0].tag, 66);
    EXPECT_EQ(r[0].level, 0);
    EXPECT_EQ(r[0].payload.size(), 3u);
    EXPECT_EQ(r[1].tag, 67);
    EXPECT_EQ(r[1].level, 1);
    EXPECT_EQ(r[1].payload.size(), 5000u);
    EXPECT_EQ(r[1].payload[4999], 0xAB);
    EXPECT_EQ(r[2].level, 2);
    EXPECT_EQ(std::string(r[2].payload.begin(), r[2].payload.end()), "xy");
    EXPECT_EQ(r[3].tag, 0x3FF);
    EXPECT_EQ(r[3].level, 0x3FF);
}

TEST(RecordStream, RefusesTruncatedRecords) {
    // The full record is 5008 bytes: a 4-byte header, a 4-byte extended size and 5000 bytes of
    // payload. Keeping 2 bytes cuts the header, keeping 6 cuts the size in half, and dropping the
    // last byte leaves the payload one short.
    Bytes whole = record(67, 1, Bytes(5000, 1));
    struct Case {
        const char* name;
        Bytes bytes;
        const char* message;
    };
    const Case cases[] = {
        {"inside the header", Bytes(whole.begin(), whole.begin() + 2),
         "Records: stream ends inside a record header"},
        {"inside the extended size", Bytes(whole.begin(), whole.begin() + 6),
         "Records: stream ends inside an extended size"},
        {"inside the payload", Bytes(whole.begin(), whole.end() - 1),
         "Records: record runs past the end of the stream"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = split_records(c.bytes);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message, c.message);
    }
}

TEST(Hwp5Reader, BuildsTheModelFromCompressedAndPlainStreams) {
    // Both passes use the same content and the same expectations, so a difference between the
    // deflated and the plain path shows up as a failure in one of them. Only the compressed flag
    // of the model may differ.
    for (uint32_t flags : {FLAG_COMPRESSED, 0u}) {
        SCOPED_TRACE(flags);
        Hwp5Parts parts;
        parts.flags = flags;
        auto doc = open_document(build_hwp5(parts));
        ASSERT_TRUE(doc) << doc.error().message;
        const Document& d = doc.value();
        EXPECT_EQ(d.format, SourceFormat::Hwp5);
        EXPECT_EQ(d.version.major, 5);
        EXPECT_EQ(d.version.build, 5);
        EXPECT_EQ(d.compressed, flags == FLAG_COMPRESSED);

        // Faces split over the language slots by the ID_MAPPINGS counts (2 Hangul, 1 Latin).
        ASSERT_EQ(d.fonts[0].size(), 2u);
        ASSERT_EQ(d.fonts[1].size(), 1u);
        EXPECT_EQ(d.fonts[0][1].name, "함초롬돋움");
        EXPECT_EQ(d.fonts[0][1].substitute, "Subst");
        EXPECT_EQ(d.fonts[1][0].name, "Latin Face");

        ASSERT_EQ(d.char_shapes.size(), 1u);
        const CharShape& cs = d.char_shapes[0];
        EXPECT_EQ(cs.base_size, 1200);
        EXPECT_TRUE(cs.bold);
        EXPECT_TRUE(cs.italic);
        EXPECT_EQ(cs.underline, UnderlinePosition::Below);
        // COLORREF keeps red in its lowest byte, so 0x0000FF in the file has to come out with red
        // and blue swapped.
        EXPECT_EQ(cs.text_color, 0xFF0000u); // COLORREF red
        EXPECT_EQ(cs.shade_color, NO_COLOR);
        EXPECT_EQ(cs.width_ratio[3], 90);
        EXPECT_EQ(cs.spacing[3], -5);

        ASSERT_EQ(d.para_shapes.size(), 1u);
        const ParaShape& ps = d.para_shapes[0];
        EXPECT_EQ(ps.alignment, Alignment::Center);
        EXPECT_EQ(ps.left_margin, 1000); // stored doubled
        // A negative value here, like the spacing of -5 above, fails if the field is read as
        // unsigned.
        EXPECT_EQ(ps.indent, -300);
        EXPECT_EQ(ps.space_after, 200);
        EXPECT_EQ(ps.line_spacing_kind, LineSpacingKind::Fixed);
        EXPECT_EQ(ps.line_spacing, 1800);

        ASSERT_EQ(d.styles.size(), 1u);
        EXPECT_EQ(d.styles[0].name, "바탕글");
        EXPECT_EQ(d.styles[0].english_name, "Normal");
        ASSERT_NE(d.border_fill(1), nullptr);
        EXPECT_EQ(d.border_fill(0), nullptr); // border-fill ids start at 1
        EXPECT_EQ(d.border_fill(1)->fill_color, 0xAABBCCu);
        EXPECT_EQ(d.border_fill(1)->borders[2].type, 1);
        EXPECT_EQ(d.border_fill(1)->borders[2].color, 0xFF0000u);

        ASSERT_EQ(d.bin_data.size(), 1u);
        EXPECT_EQ(d.bin_data[0].name, "BinData/BIN0001.png");
        EXPECT_EQ(d.bin_data[0].bytes, (Bytes{0x89, 'P', 'N', 'G', 1, 2, 3}));

        ASSERT_EQ(d.sections.size(), 1u);
        const Section& s = d.sections[0];
        EXPECT_TRUE(s.page.landscape);
        // A landscape page has to report the long side as its width, so 84188 comes before 59528.
        EXPECT_EQ(s.page.paper_width(), 84188u);
        EXPECT_EQ(s.page.paper_height(), 59528u);
        EXPECT_EQ(s.starting_page_number, 3);
        EXPECT_EQ(s.columns.count, 2);
        EXPECT_EQ(s.columns.gap, 1134);

        ASSERT_EQ(s.paragraphs.size(), 2u);
        const Paragraph& p = s.paragraphs[0];
        // Positions count UTF-16 units, and a control takes eight. The section definition fills 0
        // to 7, the column definition 8 to 15, 가 is at 16, the table at 17 to 24, 나 at 25, the tab
        // at 26 to 33 and the paragraph end at 34, which makes 35. The second character run
        // therefore starts on 나.
        EXPECT_EQ(p.text.size(), 35u);
        ASSERT_EQ(p.char_runs.size(), 2u);
        EXPECT_EQ(p.char_runs[1].start, 25u);
        ASSERT_EQ(p.line_segments.size(), 1u);
        EXPECT_EQ(p.line_segments[0].baseline, 850);
        EXPECT_EQ(p.line_segments[0].segment_width, 42520);
        ASSERT_EQ(p.controls.size(), 3u);
        EXPECT_EQ(p.controls[0].kind, ControlKind::SectionDef);
        EXPECT_EQ(p.controls[1].kind, ControlKind::ColumnDef);
        EXPECT_EQ(p.controls[1].position, 8u);
        const Control& table = p.controls[2];
        EXPECT_EQ(table.kind, ControlKind::Table);
        EXPECT_EQ(table.position, 17u);
        EXPECT_TRUE(table.placement.treat_as_char);
        EXPECT_EQ(table.placement.width, 20000u);
        EXPECT_EQ(table.table.rows, 1);
        EXPECT_EQ(table.table.cols, 2);
        ASSERT_EQ(table.table.cells.size(), 2u);
        EXPECT_EQ(table.table.cells[1].col, 1);
        EXPECT_EQ(table.table.cells[1].vertical_align, 1);
        EXPECT_EQ(s.paragraphs[1].text, u"\r");

        // Cell text appears where the table control stands, with a line end after each cell, so 가
        // runs straight into the first cell. The section and column definitions add no text, and
        // the last line end comes from the second, empty paragraph.
        EXPECT_EQ(extract_text(d), "가셀1\n셀2\n나\t\n\n");
    }
}

TEST(Hwp5Reader, ReadsUnderlineAndStrikeOutFromTheCharShapeAttributes) {
    // Strike-out is a field starting at bit 18, and values 1 and 2 both count as struck. The line
    // shape starts at bit 26 and can cancel the mark: shapes 13 and 15 are placeholders and must
    // read as not struck, while 11 and 12 are real lines.
    constexpr uint32_t STRUCK = 1u << 18;
    auto strike_shape = [](uint32_t shape) { return shape << 26; };
    struct Case {
        const char* name;
        uint32_t attr;
        UnderlinePosition underline;
        bool strike_out;
    };
    const Case cases[] = {
        {"plain", 0, UnderlinePosition::None, false},
        {"underline below", 1u << 2, UnderlinePosition::Below, false},
        {"underline above, dotted", (3u << 2) | (2u << 4), UnderlinePosition::Above, false},
        {"underline shape without a position", 5u << 4, UnderlinePosition::None, false},
        {"struck, solid", STRUCK | strike_shape(0), UnderlinePosition::None, true},
        {"struck, wave", STRUCK | strike_shape(11), UnderlinePosition::None, true},
        {"struck, other strike kind", (2u << 18) | strike_shape(1), UnderlinePosition::None, true},
        {"struck, double wave", STRUCK | strike_shape(12), UnderlinePosition::None, true},
        {"3D placeholder", STRUCK | strike_shape(15), UnderlinePosition::None, false},
        {"thick 3D placeholder", STRUCK | strike_shape(13), UnderlinePosition::None, false},
        {"shape without the mark", strike_shape(2), UnderlinePosition::None, false},
        // Bits around the strike-out field belong to other attributes.
        {"superscript and emphasis", (1u << 15) | (3u << 21), UnderlinePosition::None, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes payload = char_shape_payload(c.attr);
        Document d;
        // Feeds a single record straight to the parser, with no container and no ID_MAPPINGS
        // record before it, so the outcome depends on the attribute bits alone.
        parse_doc_info({Record{T_CHAR_SHAPE, 0, payload}}, d);
        ASSERT_EQ(d.char_shapes.size(), 1u);
        EXPECT_EQ(d.char_shapes[0].underline, c.underline);
        EXPECT_EQ(d.char_shapes[0].strike_out, c.strike_out);
    }
}

TEST(Hwp5Reader, PairsControlsWithTheirHeadersInOrder) {
    // Two footnote controls in the text but only one CTRL_HEADER: the first pairs by order,
    // the spare header is not invented, and nothing reads out of range.
    const uint32_t FN = ctrl_id("fn  ");
    // The units are a at 0, the first note at 1 to 8, b at 9, the second note at 10 to 17 and the
    // paragraph end at 18. The header that follows matches the note at position 1.
    std::u16string text = u"a" + ctrl_units(17, FN) + u"b" + ctrl_units(17, FN) + u"\r";
    ByteBuilder s;
    s.bytes(record(T_PARA_HEADER, 0, paragraph_header(static_cast<uint32_t>(text.size()), 1, 0)));
    s.bytes(record(T_PARA_TEXT, 1, para_text(text)));
    ByteBuilder fn;
    fn.u32(FN).zeros(8);
    s.bytes(record(T_CTRL_HEADER, 1, fn.data()));
    ByteBuilder list;
    list.u16(1).u32(0).u16(0);
    // The list header and the note's paragraph are siblings at level 2, both under the control
    // header at level 1. The paragraph's own text goes one level deeper.
    s.bytes(record(T_LIST_HEADER, 2, list.data()));
    s.bytes(record(T_PARA_HEADER, 2, paragraph_header(5, 1, 0)));
    s.bytes(record(T_PARA_TEXT, 3, para_text(u"note\r")));
    Hwp5Parts parts;
    parts.section = s.take();
    auto doc = open_document(build_hwp5(parts));
    ASSERT_TRUE(doc) << doc.error().message;
    const Paragraph& p = doc->sections[0].paragraphs[0];
    // The control left without a header is dropped, not kept as an empty footnote.
    ASSERT_EQ(p.controls.size(), 1u);
    EXPECT_EQ(p.controls[0].kind, ControlKind::Footnote);
    EXPECT_EQ(p.controls[0].position, 1u);
    ASSERT_EQ(p.controls[0].paragraphs.size(), 1u);
    EXPECT_EQ(p.controls[0].paragraphs[0].text, u"note\r");
    // Notes are not running text.
    EXPECT_EQ(extract_text(doc.value()), "ab\n");
}

TEST(Hwp5Reader, SurvivesDeeplyNestedControls) {
    // Tables nested far deeper than any real document: parsing stops descending but returns.
    const uint32_t TBL = ctrl_id("tbl ");
    ByteBuilder s;
    std::u16string text = ctrl_units(11, TBL) + u"\r";
    const uint32_t depth = 300;
    for (uint32_t i = 0; i < depth; ++i) {
        // Each table takes two levels. Its cell's list header is at 2 * i + 2, the same level as
        // the next paragraph, which puts that paragraph inside the cell. With 300 tables the
        // deepest record is at level 600, still below the largest level of 0x3FF.
        uint32_t level = 2 * i;
        // The 9 units are one eight-unit table control and the paragraph end.
        s.bytes(record(T_PARA_HEADER, level, paragraph_header(9, 1, 0)));
        s.bytes(record(T_PARA_TEXT, level + 1, para_text(text)));
        ByteBuilder h;
        h.u32(TBL).zeros(40);
        s.bytes(record(T_CTRL_HEADER, level + 1, h.data()));
        ByteBuilder t;
        t.u32(0).u16(1).u16(1).zeros(10).u16(1).u16(1);
        s.bytes(record(T_TABLE, level + 2, t.data()));
        ByteBuilder l;
        l.u16(1).u32(0).u16(0).zeros(26);
        s.bytes(record(T_LIST_HEADER, level + 2, l.data()));
    }
    Hwp5Parts parts;
    parts.section = s.take();
    auto doc = open_document(build_hwp5(parts));
    ASSERT_TRUE(doc) << doc.error().message;
    // Only the outermost paragraph is at level 0. More than one here would mean that records below
    // the depth limit had leaked up into the section.
    EXPECT_EQ(doc->sections[0].paragraphs.size(), 1u);
}

TEST(Hwp5Reader, RefusesWithTheRightKindAndMessage) {
    struct Case {
        const char* name;
        Bytes bytes;
        ErrorKind kind;
        const char* detail; // expected inside the message for damage, else null
    };
    // The compression flag stays set and the content stays valid, so the added bit is the only
    // reason for the refusal.
    auto with_flags = [](uint32_t flags) {
        Hwp5Parts p;
        p.flags = FLAG_COMPRESSED | flags;
        return build_hwp5(p);
    };
    // The highest byte is the major version and the next one the minor, so 0x03000000 is reported
    // as 3.0.
    auto with_version = [](uint32_t version) {
        Hwp5Parts p;
        p.version = version;
        return build_hwp5(p);
    };
    Hwp5Parts truncated;
    truncated.doc_info = doc_info_stream();
    Bytes cut_doc_info = zlib_deflate_raw(truncated.doc_info);
    // The cut is made after compression, so the container and the file header stay intact and the
    // failure comes from inflating DocInfo.
    cut_doc_info.resize(cut_doc_info.size() / 2);
    Bytes damaged = CfbBuilder()
                        .stream("FileHeader", file_header(VERSION_5050, FLAG_COMPRESSED))
                        .stream("DocInfo", cut_doc_info)
                        .stream("BodyText/Section0", zlib_deflate_raw(section_stream()))
                        .build()
                        .bytes;
    Bytes no_sections = CfbBuilder()
                            .stream("FileHeader", file_header(VERSION_5050, 0))
                            .stream("DocInfo", doc_info_stream())
                            .build()
                            .bytes;
    ByteBuilder hwp3_builder;
    hwp3_builder.ascii("HWP Document File V3.00"); // the old format's plain signature
    hwp3_builder.u8(0x1A).u8(1).u8(2).u8(3).u8(4).u8(5).zeros(2);
    Bytes hwp3 = hwp3_builder.take();
    // The stream has the right name but the wrong content, which shows that finding FileHeader is
    // not enough to accept a file.
    Bytes bad_signature = CfbBuilder().stream("FileHeader", Bytes(256, 'x')).build().bytes;
    Bytes other_cfb = CfbBuilder().stream("WordDocument", Bytes(100, 1)).build().bytes;

    const Case cases[] = {
        {"password", with_flags(FLAG_PASSWORD), ErrorKind::Password, nullptr},
        {"DRM", with_flags(1u << 4), ErrorKind::Drm, nullptr},
        {"certificate encryption", with_flags(1u << 8), ErrorKind::Drm, nullptr},
        {"certificate DRM", with_flags(1u << 10), ErrorKind::Drm, nullptr},
        {"version 3 in a compound file", with_version(0x03000000), ErrorKind::UnsupportedVersion,
         "HWP: version 3.0"},
        {"version 6", with_version(0x06000000), ErrorKind::UnsupportedVersion, "HWP: version 6.0"},
        {"HWP 3.x file", hwp3, ErrorKind::Hwp3, nullptr},
        {"compound file without FileHeader", other_cfb, ErrorKind::NotHwp, nullptr},
        {"FileHeader without signature", bad_signature, ErrorKind::NotHwp, nullptr},
        {"plain text", to_bytes("# Markdown\n"), ErrorKind::NotHwp, nullptr},
        {"empty", {}, ErrorKind::NotHwp, nullptr},
        {"DocInfo cut short", damaged, ErrorKind::Damaged, "DocInfo: Inflate: "},
        {"no body sections", no_sections, ErrorKind::Damaged, "HWP: no body sections"},
        {"compound header only", Bytes(other_cfb.begin(), other_cfb.begin() + 512),
         ErrorKind::Damaged, "CFB: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto doc = open_document(c.bytes);
        ASSERT_FALSE(doc);
        EXPECT_EQ(doc.error().kind, c.kind);
        // rfind with position 0 can match only at the very start, so this tests that the message
        // begins with the user's text. Technical detail may follow it, but only in cases that name
        // a detail; the others must match exactly.
        EXPECT_EQ(doc.error().message.rfind(user_message(c.kind), 0), 0u) << doc.error().message;
        if (c.detail) {
            EXPECT_NE(doc.error().message.find(c.detail), std::string::npos) << doc.error().message;
        } else {
            EXPECT_EQ(doc.error().message, user_message(c.kind));
        }
    }
}

TEST(Hwp5Reader, DetectsFormatsByContent) {
    struct Case {
        const char* name;
        Bytes bytes;
        DetectedFormat format;
    };
    // The mimetype entry is neither first nor stored plainly, so looking for its text at a fixed
    // offset would miss it. Detection has to read the archive's entries.
    Bytes hwpx = build_zip({{"Contents/header.xml", to_bytes("<a/>"), true},
                            {"mimetype", to_bytes("application/hwp+zip"), true}});
    // This archive also has a mimetype entry, so its value and not its mere presence must decide.
    Bytes odt = build_zip({{"mimetype", to_bytes("application/vnd.oasis.opendocument.text")}});
    const Case cases[] = {
        {"HWP 5", build_hwp5({}), DetectedFormat::Hwp5},
        {"HWPX, mimetype last and deflated", hwpx, DetectedFormat::Hwpx},
        {"other ZIP", odt, DetectedFormat::ZipNotHwpx},
        {"other compound file", CfbBuilder().stream("Book", Bytes(10, 0)).build().bytes,
         DetectedFormat::CompoundFileNotHwp},
        {"HWP 3", to_bytes("HWP Document File V3.00\x1A"), DetectedFormat::Hwp3},
        {"PDF", to_bytes("%PDF-1.7"), DetectedFormat::Unknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(detect_format(c.bytes), c.format);
    }
}

TEST(Hwp5Reader, DecryptsDistributionDocuments) {
    // Seeds cover different key offsets; the body placeholder in BodyText must not be used.
    for (uint32_t seed : {0x12345678u, 0x0000000Fu, 0xCAFEBABEu}) {
        SCOPED_TRACE(seed);
        Bytes placeholder;
        {
            ByteBuilder s;
            s.bytes(record(T_PARA_HEADER, 0, paragraph_header(12, 1, 0)));
            s.bytes(record(T_PARA_TEXT, 1, para_text(u"placeholder\r")));
            placeholder = s.take();
        }
        // The body is deflated first and encrypted afterwards, so the reader has to decrypt before
        // it inflates. DocInfo is only deflated, even in a distribution document.
        Bytes packed = zlib_deflate_raw(section_stream());
        Bytes bytes = CfbBuilder()
                          .stream("FileHeader",
                                  file_header(VERSION_5050, FLAG_COMPRESSED | FLAG_DISTRIBUTION))
                          .stream("DocInfo", zlib_deflate_raw(doc_info_stream()))
                          .stream("BodyText/Section0", zlib_deflate_raw(placeholder))
                          .stream("ViewText/Section0", distribution_view_text(packed, seed))
                          .build()
                          .bytes;
        auto doc = open_document(bytes);
        ASSERT_TRUE(doc) << doc.error().message;
        EXPECT_TRUE(doc->distribution);
        // The text equals that of the ordinary document built from the same section. Reading
        // BodyText by mistake would give the placeholder line instead.
        EXPECT_EQ(extract_text(doc.value()), "가셀1\n셀2\n나\t\n\n");
    }
}

TEST(Hwp5Reader, RefusesDistributionStreamsWithoutTheirKeyRecord) {
    // ViewText holds well-formed plain records here, so a reader that fell back to treating them
    // as unencrypted would open the file. With the distribution flag set, the missing key record
    // has to be an error.
    Bytes bytes = CfbBuilder()
                      .stream("FileHeader", file_header(VERSION_5050, FLAG_DISTRIBUTION))
                      .stream("DocInfo", doc_info_stream())
                      .stream("ViewText/Section0", section_stream())
                      .build()
                      .bytes;
    auto doc = open_document(bytes);
    ASSERT_FALSE(doc);
    EXPECT_EQ(doc.error().kind, ErrorKind::Damaged);
    // The detail names the stream first and then the step that failed, so both parts are checked
    // together.
    EXPECT_NE(doc.error().message.find("ViewText/Section0: ViewText: key record missing"),
              std::string::npos)
        << doc.error().message;
}

} // namespace
} // namespace lumadoc::engine
