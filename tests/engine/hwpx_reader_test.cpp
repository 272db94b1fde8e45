/*
 * Builds HWPX packages in memory and checks what the reader makes of them, from format detection
 * through the document model to extracted text and, for drawing objects, rendered SVG. Small
 * helpers produce the XML of the manifest, header and section, and package() zips them with a
 * mimetype entry, so a test spells out just the parts it varies. The resulting bytes go through
 * open_document, and the tests compare the returned model or error with literal values. Many of
 * those values depend on the helpers' fixed content, such as the two leading controls of a
 * section, so changing a helper shifts expectations in several tests.
 */
#include <gtest/gtest.h>

#include "byte_builder.hpp"
#include "lumadoc/engine/engine.hpp"
#include "lumadoc/engine/pages.hpp"

namespace lumadoc::engine {
namespace {

using namespace test;

// The leading space lets this be pasted straight after a tag name, as in "<hh:head" + NAMESPACES.
// XML fragments that use the hp, hs, hh or hc prefix rely on the enclosing root element having
// been given this string.
const char* const NAMESPACES = " xmlns:hp=\"http://www.hancom.co.kr/hwpml/2011/paragraph\""
                               " xmlns:hs=\"http://www.hancom.co.kr/hwpml/2011/section\""
                               " xmlns:hh=\"http://www.hancom.co.kr/hwpml/2011/head\""
                               " xmlns:hc=\"http://www.hancom.co.kr/hwpml/2011/core\"";

// The media type comes last and has a default, so an ordinary XML part is written as {id, href}.
// Passing "" as the third value drops the attribute altogether.
struct HpfItem {
    std::string id;
    std::string href;
    std::string media_type = "application/xml"; // empty: no media-type attribute
};

// The manifest follows `items` and the spine follows `spine`, independently of each other, so a
// test can put the reading order at odds with the listing order. Nothing is escaped or
// cross-checked: ids and paths must already be valid attribute text, and a spine id without a
// manifest item is written as given.
std::string content_hpf(const std::vector<HpfItem>& items, const std::vector<std::string>& spine) {
    // Prefixes differ from the usual ones on purpose: only namespace URIs may matter.
    std::string s =
        "<?xml version=\"1.0\"?><pkg:package xmlns:pkg=\"http://www.idpf.org/2007/opf/\">"
        "<pkg:manifest>";
    for (const auto& item : items) {
        s += "<pkg:item id=\"" + item.id + "\" href=\"" + item.href + "\"";
        if (!item.media_type.empty()) {
            s += " media-type=\"" + item.media_type + "\"";
        }
        s += "/>";
    }
    s += "</pkg:manifest><pkg:spine>";
    for (const auto& id : spine) {
        s += "<pkg:itemref idref=\"" + id + "\"/>";
    }
    return s + "</pkg:spine></pkg:package>";
}

// Definitions that the tests look up by value. Paragraph shape 0 offers both a HwpUnitChar case
// and a default branch, while shape 1 has just the default, so both ways of resolving hp:switch
// are covered. Character shape 0 has no child elements and shape 1 carries the bold, underline,
// strike-out and ratio settings.
std::string header_xml() {
    return std::string("<hh:head") + NAMESPACES +
           "><hh:refList>"
           "<hh:fontfaces><hh:fontface lang=\"HANGUL\"><hh:font id=\"0\" face=\"함초롬바탕\"/>"
           "</hh:fontface><hh:fontface lang=\"LATIN\"><hh:font id=\"0\" face=\"Arial\">"
           "<hh:substFont face=\"Liberation Sans\"/></hh:font></hh:fontface></hh:fontfaces>"
           "<hh:borderFills><hh:borderFill id=\"1\"><hh:leftBorder type=\"SOLID\" width=\"0.4 mm\""
           " color=\"#FF0000\"/><hc:fillBrush><hc:winBrush faceColor=\"#AABBCC\"/></hc:fillBrush>"
           "</hh:borderFill></hh:borderFills>"
           "<hh:charProperties><hh:charPr id=\"0\" height=\"1000\" textColor=\"#000000\"/>"
           "<hh:charPr id=\"1\" height=\"1400\" textColor=\"#0000FF\" shadeColor=\"none\">"
           "<hh:fontRef hangul=\"0\" latin=\"0\"/><hh:ratio hangul=\"80\"/><hh:bold/>"
           "<hh:underline type=\"BOTTOM\" shape=\"SOLID\" color=\"#000000\"/>"
           "<hh:strikeout shape=\"SOLID\" color=\"#000000\"/></hh:charPr></hh:charProperties>"
           "<hh:paraProperties><hh:paraPr id=\"0\"><hh:align horizontal=\"RIGHT\"/><hp:switch>"
           "<hp:case hp:required-namespace=\"http://www.hancom.co.kr/hwpml/2016/HwpUnitChar\">"
           "<hh:margin><hc:left value=\"1500\" unit=\"HWPUNIT\"/><hc:intent value=\"-300\""
           " unit=\"HWPUNIT\"/></hh:margin><hh:lineSpacing type=\"FIXED\" "
           "value=\"1800\"/></hp:case>"
           "<hp:default><hh:margin><hc:left value=\"3000\" unit=\"HWPUNIT\"/></hh:margin>"
           "</hp:default></hp:switch></hh:paraPr>"
           "<hh:paraPr id=\"1\"><hp:switch><hp:default><hh:margin><hc:left value=\"3000\"/>"
           "</hh:margin></hp:default></hp:switch></hh:paraPr></hh:paraProperties>"
           "<hh:styles><hh:style id=\"0\" type=\"PARA\" name=\"바탕글\" engName=\"Normal\""
           " paraPrIDRef=\"0\" charPrIDRef=\"0\"/></hh:styles>"
           "</hh:refList></hh:head>";
}

// The body lands inside the already opened hp:p, after a run holding the section and column
// definitions, so it must consist of runs or line segments rather than whole paragraphs. Those two
// definitions take 16 text units, which is why body text starts at position 16. The paper size is
// written as 59528 x 84188 for both orientations; only the landscape attribute changes.
std::string section_xml(const std::string& body, bool landscape) {
    return std::string("<hs:sec") + NAMESPACES + "><hp:p paraPrIDRef=\"0\" styleIDRef=\"0\">" +
           "<hp:run charPrIDRef=\"0\"><hp:secPr><hp:startNum page=\"5\"/><hp:pagePr landscape=\"" +
           (landscape ? "NARROWLY" : "WIDELY") +
           "\" width=\"59528\" height=\"84188\"><hp:margin header=\"4252\" footer=\"4252\""
           " gutter=\"0\" left=\"8504\" right=\"8504\" top=\"5668\" bottom=\"4252\"/></hp:pagePr>"
           "</hp:secPr><hp:ctrl><hp:colPr type=\"NEWSPAPER\" colCount=\"3\" sameSz=\"1\""
           " sameGap=\"850\"/></hp:ctrl></hp:run>" +
           body + "</hp:p></hs:sec>";
}

// The flag sets both the place and the storage of the mimetype entry: first and stored, or last
// and deflated. The other entries keep the order and compression that the caller gave them.
Bytes package(const std::vector<ZipItem>& extra, bool mimetype_first) {
    std::vector<ZipItem> items;
    // The third field asks for deflate, so it is the inverse of mimetype_first.
    ZipItem mime{"mimetype", to_bytes("application/hwp+zip"), !mimetype_first};
    if (mimetype_first) {
        items.push_back(mime);
    }
    items.insert(items.end(), extra.begin(), extra.end());
    if (!mimetype_first) {
        items.push_back(mime);
    }
    return build_zip(items);
}

// Opens one two-section document in both mimetype layouts and expects the same model from each.
// One section covers text with inline elements and stored line segments, the other a table
// followed by text in the same run.
TEST(HwpxReader, ReadsPartsInSpineOrderWithMixedRunContent) {
    // Goes into section1.xml, which the spine puts first. The tab, line break, escaped ampersand
    // and non-breaking space sit inside a single hp:t, so the reader has to keep elements and
    // character data in their order. The second run exists to produce another character-shape
    // change.
    std::string body0 =
        "<hp:run charPrIDRef=\"1\"><hp:t>가<hp:tab width=\"4000\"/>나<hp:lineBreak/>다"
        "&amp;<hp:nbSpace/>라</hp:t></hp:run><hp:run charPrIDRef=\"0\"><hp:t>끝</hp:t></hp:run>"
        "<hp:linesegarray><hp:lineseg textpos=\"0\" vertpos=\"100\" vertsize=\"1000\""
        " textheight=\"1000\" baseline=\"850\" spacing=\"600\" horzpos=\"0\" horzsize=\"42520\""
        " flags=\"393216\"/></hp:linesegarray>";
    // Goes into section0.xml. The second cell gives its address but no span, size or border fill,
    // so the reader must cope without them. The text after the table belongs to the same run and
    // has to stay behind the table in reading order.
    std::string body1 =
        "<hp:run charPrIDRef=\"0\"><hp:tbl rowCnt=\"1\" colCnt=\"2\" borderFillIDRef=\"1\">"
        "<hp:sz width=\"20000\" height=\"3000\"/><hp:pos treatAsChar=\"1\"/>"
        "<hp:tr><hp:tc borderFillIDRef=\"1\"><hp:subList vertAlign=\"CENTER\"><hp:p><hp:run>"
        "<hp:t>셀1</hp:t></hp:run></hp:p></hp:subList><hp:cellAddr colAddr=\"0\" rowAddr=\"0\"/>"
        "<hp:cellSpan colSpan=\"1\" rowSpan=\"1\"/><hp:cellSz width=\"10000\" height=\"3000\"/>"
        "</hp:tc><hp:tc><hp:subList><hp:p><hp:run><hp:t>셀2</hp:t></hp:run></hp:p></hp:subList>"
        "<hp:cellAddr colAddr=\"1\" rowAddr=\"0\"/></hp:tc></hp:tr></hp:tbl>"
        "<hp:t>뒤</hp:t></hp:run>";
    for (bool mimetype_first : {true, false}) {
        SCOPED_TRACE(mimetype_first ? "mimetype first, stored" : "mimetype last, deflated");
        // Part file names run against the spine: the spine decides the order.
        Bytes zip = package(
            {
                {"Contents/content.hpf",
                 to_bytes(content_hpf({{"header", "Contents/header.xml"},
                                       {"s0", "Contents/section0.xml"},
                                       {"s1", "Contents/section1.xml"}},
                                      {"header", "s1", "s0"})),
                 true},
                {"Contents/section0.xml", to_bytes(section_xml(body1, true)), true},
                {"Contents/section1.xml", to_bytes(section_xml(body0, false)), true},
                {"Contents/header.xml", to_bytes(header_xml()), true},
            },
            mimetype_first);
        // Detection is checked on the same bytes before opening, so a failure here points to the
        // format check and not to the parsing of parts.
        ASSERT_EQ(detect_format(zip), DetectedFormat::Hwpx);
        auto doc = open_document(zip);
        // The message is streamed only when the assertion fails, so error() is not called on a
        // successful result.
        ASSERT_TRUE(doc) << doc.error().message;
        const Document& d = doc.value();
        EXPECT_EQ(d.format, SourceFormat::Hwpx);
        ASSERT_EQ(d.sections.size(), 2u);

        const Section& first = d.sections[0]; // section1.xml
        EXPECT_FALSE(first.page.landscape);
        EXPECT_EQ(first.starting_page_number, 5);
        EXPECT_EQ(first.columns.count, 3);
        EXPECT_EQ(first.columns.gap, 850);
        const Paragraph& p = first.paragraphs[0];
        // secPr and colPr take eight units each, like the binary 'secd' and 'cold', and so
        // does the tab: code, width, kind and leader, spare units, code.
        ASSERT_GE(p.text.size(), 16u);
        // Both slots open with code 2, the code that the binary test builder also passes to
        // ctrl_units for 'secd' and 'cold'. Offsets 0 and 8 confirm that each definition fills
        // exactly eight units.
        EXPECT_EQ(p.text[0], 2);
        EXPECT_EQ(p.text[8], 2);
        // The tab keeps its width (4000) where the binary format stores it.
        std::u16string tab_slot = u"\x0009\x0FA0";
        // Completes the eight units: code 9, the width 0x0FA0 (4000), five zero units, and code 9
        // again.
        tab_slot.append(5, u'\0');
        tab_slot.push_back(9);
        // The line break becomes \n and the non-breaking space becomes unit 0x001E. The final \r
        // has no counterpart in the XML: the reader adds it as the paragraph's end mark.
        EXPECT_EQ(p.text.substr(16), u"가" + tab_slot + u"나\n다&\x001E라끝\r");
        // One run comes from the section_xml prefix and two from the body. The run starts count
        // text units, so the controls and the tab weigh eight each.
        ASSERT_EQ(p.char_runs.size(), 3u);
        EXPECT_EQ(p.char_runs[0].start, 0u);
        EXPECT_EQ(p.char_runs[1].start, 16u);
        EXPECT_EQ(p.char_runs[1].char_shape_id, 1u);
        // After the 16 control units come 가 (1), the tab (8), then 나, the line break, 다, &, the
        // non-breaking space and 라 (6), so 끝 starts at 31.
        EXPECT_EQ(p.char_runs[2].start, 16u + 1 + 8 + 1 + 1 + 1 + 1 + 1 + 1);
        ASSERT_EQ(p.line_segments.size(), 1u);
        EXPECT_EQ(p.line_segments[0].vertical_pos, 100);
        EXPECT_EQ(p.line_segments[0].flags, 393216u);

        const Section& second = d.sections[1]; // section0.xml
        EXPECT_TRUE(second.page.landscape);
        // The stored width is 59528 and the height 84188; paper_width() returns the latter because
        // the landscape flag swaps the two.
        EXPECT_EQ(second.page.paper_width(), 84188u);
        // The section and column definitions are controls of this paragraph too and come before
        // the table, so the table is the last one. Its position of 16 is the first unit after
        // their two slots.
        const Control& table = second.paragraphs[0].controls.back();
        EXPECT_EQ(table.kind, ControlKind::Table);
        EXPECT_EQ(table.position, 16u);
        EXPECT_TRUE(table.placement.treat_as_char);
        ASSERT_EQ(table.table.cells.size(), 2u);
        EXPECT_EQ(table.table.cells[0].vertical_align, 1);
        EXPECT_EQ(table.table.cells[1].col, 1);

        // Sections follow the spine, so the text of section1.xml comes first. In the second
        // section each cell gives a line of its own, ahead of the text that follows the table.
        EXPECT_EQ(extract_text(d), "가\t나\n다& 라끝\n셀1\n셀2\n뒤\n");

        ASSERT_EQ(d.char_shapes.size(), 2u);
        EXPECT_TRUE(d.char_shapes[1].bold);
        EXPECT_TRUE(d.char_shapes[1].strike_out);
        EXPECT_EQ(d.char_shapes[1].underline, UnderlinePosition::Below);
        EXPECT_EQ(d.char_shapes[1].text_color, 0x0000FFu);
        EXPECT_EQ(d.char_shapes[1].width_ratio[0], 80);
        EXPECT_EQ(d.char_shapes[1].base_size, 1400);
        ASSERT_EQ(d.para_shapes.size(), 2u);
        EXPECT_EQ(d.para_shapes[0].alignment, Alignment::Right);
        EXPECT_EQ(d.para_shapes[0].left_margin, 1500); // the HWPUNIT branch
        // The left margin cannot tell the two branches of shape 0 apart, because the default's
        // 3000 halved is also 1500. The indent and the fixed line spacing appear only in the
        // HwpUnitChar case, so they show which branch was taken.
        EXPECT_EQ(d.para_shapes[0].indent, -300);
        EXPECT_EQ(d.para_shapes[0].line_spacing_kind, LineSpacingKind::Fixed);
        EXPECT_EQ(d.para_shapes[1].left_margin, 1500); // default branch, halved
        ASSERT_NE(d.border_fill(1), nullptr);
        EXPECT_EQ(d.border_fill(1)->fill_color, 0xAABBCCu);
        // The colour keeps the digit order of the XML, #FF0000 to 0xFF0000, with red in the high
        // byte. The binary builder's COLORREF 0x000000FF has red in the low byte instead.
        EXPECT_EQ(d.border_fill(1)->borders[0].color, 0xFF0000u);
        EXPECT_EQ(d.border_fill(1)->borders[0].width, 6); // 0.4 mm in the width table
        // Fonts are grouped by language: index 1 holds the LATIN list, whose font ids start again
        // at 0, so its entry is separate from the HANGUL font with the same id.
        ASSERT_EQ(d.fonts[1].size(), 1u);
        EXPECT_EQ(d.fonts[1][0].substitute, "Liberation Sans");
        EXPECT_EQ(d.styles[0].english_name, "Normal");
    }
}

// A strike-out counts only if its shape names a known line: NONE, 3D, an unknown name and a
// missing shape all mean no line. An underline is decided by its type, so NONE wins even beside a
// SOLID shape. The last case checks that a placeholder strike-out does not disturb a real
// underline.
TEST(HwpxReader, DrawsUnderlinesAndStrikeOutsOnlyForRealLines) {
    struct Case {
        const char* children; // of one hh:charPr
        UnderlinePosition underline;
        bool strike_out;
    };
    const Case cases[] = {
        {"", UnderlinePosition::None, false},
        {"<hh:strikeout shape=\"NONE\" color=\"#000000\"/>", UnderlinePosition::None, false},
        // The writer's placeholder on runs without a strike-out.
        {"<hh:strikeout shape=\"3D\" color=\"#000000\"/>", UnderlinePosition::None, false},
        {"<hh:strikeout shape=\"SOLID\" color=\"#FF0000\"/>", UnderlinePosition::None, true},
        {"<hh:strikeout shape=\"DASH_DOT\"/>", UnderlinePosition::None, true},
        {"<hh:strikeout shape=\"SLIM_THICK_SLIM\"/>", UnderlinePosition::None, true},
        {"<hh:strikeout shape=\"WAVE\"/>", UnderlinePosition::None, true},
        {"<hh:strikeout shape=\"DOUBLE_WAVE\"/>", UnderlinePosition::None, true},
        {"<hh:strikeout shape=\"NO_SUCH_SHAPE\"/>", UnderlinePosition::None, false},
        {"<hh:strikeout/>", UnderlinePosition::None, false},
        {"<hh:underline type=\"NONE\" shape=\"SOLID\"/>", UnderlinePosition::None, false},
        {"<hh:underline type=\"NONE\" shape=\"3D\"/>", UnderlinePosition::None, false},
        {"<hh:underline type=\"BOTTOM\" shape=\"SOLID\"/>", UnderlinePosition::Below, false},
        {"<hh:underline type=\"TOP\" shape=\"DOT\"/>", UnderlinePosition::Above, false},
        {"<hh:underline type=\"BOTTOM\" shape=\"WAVE\"/>"
         "<hh:strikeout shape=\"3D\"/>",
         UnderlinePosition::Below, false},
    };
    std::string char_prs;
    // Ids equal the case index, so char_shapes[i] can be compared with cases[i] below.
    for (size_t i = 0; i < std::size(cases); ++i) {
        char_prs += "<hh:charPr id=\"" + std::to_string(i) + "\" height=\"1000\">" +
                    cases[i].children + "</hh:charPr>";
    }
    // This header defines character shapes and nothing else, yet section_xml still refers to
    // paragraph shape 0 and style 0. Opening is expected to succeed despite those unresolved
    // references.
    std::string header = std::string("<hh:head") + NAMESPACES + "><hh:refList><hh:charProperties>" +
                         char_prs + "</hh:charProperties></hh:refList></hh:head>";
    Bytes zip = package(
        {{"Contents/content.hpf",
          to_bytes(content_hpf({{"header", "Contents/header.xml"}, {"s0", "Contents/section0.xml"}},
                               {"header", "s0"})),
          true},
         {"Contents/header.xml", to_bytes(header), true},
         {"Contents/section0.xml", to_bytes(section_xml("", false)), true}},
        true);
    auto doc = open_document(zip);
    ASSERT_TRUE(doc) << doc.error().message;
    // Stops the test on a wrong count, since the loop below indexes both lists with the same i.
    ASSERT_EQ(doc->char_shapes.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].children);
        EXPECT_EQ(doc->char_shapes[i].underline, cases[i].underline);
        EXPECT_EQ(doc->char_shapes[i].strike_out, cases[i].strike_out);
    }
}

// The extra spine item must neither stop the document from opening nor add text, unless its
// content turns out to be a section. The header must still take effect, which the style check
// shows.
TEST(HwpxReader, ReadsDocumentsWhoseSpineListsPartsItDoesNotNeed) {
    const std::string script_type = "application/x-javascript ;charset=utf-16";
    const std::string script = "function OnDocument_New()\n{\n}\n";
    // Starts with FF FE, the UTF-16 little-endian byte order mark, and is not XML. With no
    // extension or media type either, the manifest offers no hint that this part is a script.
    Bytes utf16_script =
        ByteBuilder().u8(0xFF).u8(0xFE).utf16(u"function OnDocument_New()\n").take();
    // Packaged as META-INF/manifest.xml, the same path that marks an encrypted package in the
    // refusal test. It has no encryption-data element, so its mere presence must not be taken for
    // encryption.
    const std::string odf_manifest =
        "<odf:manifest xmlns:odf=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\">"
        "<odf:file-entry odf:full-path=\"Scripts/headerScripts.js\""
        " odf:media-type=\"application/x-javascript\"/></odf:manifest>";
    struct Case {
        const char* name;
        HpfItem extra; // listed in the manifest, and in the spine between header and section
        // Entries added to the package besides the manifest, header and section. An empty list
        // leaves the extra spine item pointing at a part that is not there.
        std::vector<ZipItem> files;
        const char* text;
    };
    const Case cases[] = {
        {"script with an extension, also in the ODF manifest",
         {"headersc", "Scripts/headerScripts.js", script_type},
         {{"Scripts/headerScripts.js", to_bytes(script)},
          {"META-INF/manifest.xml", to_bytes(odf_manifest)}},
         "본문\n"},
        {"script without extension or media type, UTF-16 bytes",
         {"headersc", "Scripts/headerScripts", ""},
         {{"Scripts/headerScripts", utf16_script}},
         "본문\n"},
        {"script listed but not packaged",
         {"sourcesc", "Scripts/sourceScripts", script_type},
         {},
         "본문\n"},
        // Parts are recognised by content once parsed, not only by their usual names.
        {"section under an unfamiliar name",
         {"body", "Contents/body.xml"},
         {{"Contents/body.xml",
           to_bytes(section_xml("<hp:run><hp:t>둘째</hp:t></hp:run>", false))}},
         "둘째\n본문\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The extra item stands between header and section0 in both lists. That is why the section
        // under an unfamiliar name yields 둘째 before 본문.
        std::vector<ZipItem> files = {
            {"Contents/content.hpf", to_bytes(content_hpf({{"header", "Contents/header.xml"},
                                                           c.extra,
                                                           {"section0", "Contents/section0.xml"}},
                                                          {"header", c.extra.id, "section0"}))},
            {"Contents/header.xml", to_bytes(header_xml())},
            {"Contents/section0.xml",
             to_bytes(section_xml("<hp:run><hp:t>본문</hp:t></hp:run>", false))},
        };
        files.insert(files.end(), c.files.begin(), c.files.end());
        auto doc = open_document(package(files, true));
        EXPECT_TRUE(doc) << doc.error().message;
        // A failed case is recorded and skipped, so the remaining cases still run and value() is
        // not called on an error.
        if (!doc) {
            continue;
        }
        EXPECT_EQ(extract_text(doc.value()), c.text);
        ASSERT_FALSE(doc.value().styles.empty()); // the header still applies
        EXPECT_EQ(doc.value().styles[0].english_name, "Normal");
    }
}

TEST(HwpxReader, RefusesPackagesThatAreNotSoundHwpx) {
    // Shared by most cases: it names a header and one section, and a case fails through what it
    // packages around it. The encrypted case omits both parts and still expects Password, so
    // encryption has to be noticed before missing parts are reported.
    std::string hpf = content_hpf(
        {{"header", "Contents/header.xml"}, {"s0", "Contents/section0.xml"}}, {"header", "s0"});
    struct Case {
        const char* name;
        Bytes bytes;
        ErrorKind kind;
        // Text that must occur somewhere in the message, or null if the message must equal the
        // general one for that error kind.
        const char* detail;
    };
    const Case cases[] = {
        {"wrong mimetype",
         build_zip({{"mimetype", to_bytes("application/epub+zip")},
                    {"Contents/content.hpf", to_bytes(hpf)}}),
         ErrorKind::NotHwp, nullptr},
        {"no mimetype", build_zip({{"Contents/content.hpf", to_bytes(hpf)}}), ErrorKind::NotHwp,
         nullptr},
        {"section part missing",
         package({{"Contents/content.hpf", to_bytes(hpf)},
                  {"Contents/header.xml", to_bytes(header_xml())}},
                 true),
         ErrorKind::Damaged, "HWPX: missing part Contents/section0.xml"},
        {"section with a DTD",
         package({{"Contents/content.hpf", to_bytes(hpf)},
                  {"Contents/header.xml", to_bytes(header_xml())},
                  {"Contents/section0.xml",
                   to_bytes("<!DOCTYPE x [<!ENTITY a \"b\">]>" + section_xml("", false))}},
                 true),
         ErrorKind::Damaged, "XML: document type declarations are not allowed"},
        // Header and sections are needed, so damage there still stops the document.
        {"section that is not XML",
         package({{"Contents/content.hpf", to_bytes(hpf)},
                  {"Contents/header.xml", to_bytes(header_xml())},
                  {"Contents/section0.xml", to_bytes("function OnDocument_New() {}")}},
                 true),
         ErrorKind::Damaged, "Contents/section0.xml: XML: text outside the root element"},
        {"header that is not XML",
         package({{"Contents/content.hpf", to_bytes(hpf)},
                  {"Contents/header.xml", to_bytes(std::string("<hh:head") + NAMESPACES + ">")},
                  {"Contents/section0.xml", to_bytes(section_xml("", false))}},
                 true),
         ErrorKind::Damaged, "Contents/header.xml: XML: document ends inside an element"},
        {"encrypted package",
         package({{"META-INF/manifest.xml",
                   to_bytes("<manifest><file-entry><encryption-data/></file-entry></manifest>")},
                  {"Contents/content.hpf", to_bytes(hpf)}},
                 true),
         ErrorKind::Password, nullptr},
        {"no sections",
         package({{"Contents/content.hpf",
                   to_bytes(content_hpf({{"header", "Contents/header.xml"}}, {"header"}))},
                  {"Contents/header.xml", to_bytes(header_xml())}},
                 true),
         ErrorKind::Damaged, "HWPX: no body sections"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto doc = open_document(c.bytes);
        // Must come before error() is read, as a document that opens by mistake has no error to
        // inspect.
        ASSERT_FALSE(doc);
        EXPECT_EQ(doc.error().kind, c.kind);
        if (c.detail) {
            EXPECT_NE(doc.error().message.find(c.detail), std::string::npos) << doc.error().message;
        } else {
            EXPECT_EQ(doc.error().message, user_message(c.kind));
        }
    }
}

} // namespace
} // namespace lumadoc::engine

namespace lumadoc::engine {
namespace {

// A package of the usual header and one section whose first paragraph holds `body`.
Result<Document> open_one_section(const std::string& body) {
    // The reopened unnamed namespace is the same one as above within this source file, so
    // package() and the XML helpers are visible here. `body` is subject to the same limit as in
    // section_xml: runs, not paragraphs.
    return open_document(
        package({{"Contents/content.hpf",
                  to_bytes(content_hpf({{"header", "Contents/header.xml"},
                                        {"section0", "Contents/section0.xml"}},
                                       {"header", "section0"}))},
                 {"Contents/header.xml", to_bytes(header_xml())},
                 {"Contents/section0.xml", to_bytes(section_xml(body, false))}},
                true));
}

// Drawing objects in the XML form: a group whose rectangles keep their own place and text, and a
// form control drawn as its static look.
TEST(HwpxReader, GroupsAndFormControlsBecomeShapes) {
    // At 75 HWPUNIT to the pixel (7200 per inch against 96), 7500 is 100 px from the paper's left
    // and top edges. The group and the check box share this position, so both are anchored at
    // (100, 100) px.
    const std::string pos = "<hp:pos treatAsChar=\"0\" vertRelTo=\"PAPER\" horzRelTo=\"PAPER\""
                            " vertOffset=\"7500\" horzOffset=\"7500\"/>";
    // Builds a 3000 x 1500 rectangle, 40 x 20 px, moved right by dx. The shift is e3 of the
    // translation matrix, while the scale and rotation matrices are identities, so dx alone sets
    // the final transform. A null text omits hp:drawText, which gives a rectangle without
    // paragraphs.
    auto rect = [](int dx, const char* text) {
        std::string r = "<hp:rect ratio=\"0\"><hp:orgSz width=\"3000\" height=\"1500\"/>"
                        "<hp:renderingInfo><hc:transMatrix e1=\"1\" e2=\"0\" e3=\"" +
                        std::to_string(dx) +
                        "\" e4=\"0\" e5=\"1\" e6=\"0\"/><hc:scaMatrix e1=\"1\" e2=\"0\" e3=\"0\""
                        " e4=\"0\" e5=\"1\" e6=\"0\"/><hc:rotMatrix e1=\"1\" e2=\"0\" e3=\"0\""
                        " e4=\"0\" e5=\"1\" e6=\"0\"/></hp:renderingInfo>"
                        "<hp:lineShape color=\"#0000FF\" width=\"75\" style=\"DASH\"/>"
                        "<hc:fillBrush><hc:winBrush faceColor=\"#FFFF00\"/></hc:fillBrush>";
        if (text) {
            r += std::string("<hp:drawText><hp:subList><hp:p><hp:run><hp:t>") + text +
                 "</hp:t></hp:run></hp:p></hp:subList><hp:textMargin left=\"0\" right=\"0\""
                 " top=\"0\" bottom=\"0\"/></hp:drawText>";
        }
        return r + "<hc:pt0 x=\"0\" y=\"0\"/><hc:pt1 x=\"3000\" y=\"0\"/><hc:pt2 x=\"3000\""
                   " y=\"1500\"/><hc:pt3 x=\"0\" y=\"1500\"/></hp:rect>";
    };
    // The rectangles start at 0 and 6000 and are 3000 wide, so together they span the group's 9000
    // exactly. With equal size and original size, the group adds no scaling of its own.
    std::string body = "<hp:run charPrIDRef=\"0\"><hp:container><hp:sz width=\"9000\""
                       " height=\"1500\"/>" +
                       pos + "<hp:orgSz width=\"9000\" height=\"1500\"/>" + rect(0, nullptr) +
                       rect(6000, "inside") +
                       "</hp:container><hp:checkBtn caption=\"agree\" value=\"CHECKED\">"
                       "<hp:sz width=\"7500\" height=\"1500\"/>" +
                       pos + "</hp:checkBtn></hp:run>";
    auto doc = open_one_section(body);
    ASSERT_TRUE(doc) << doc.error().message;
    const auto& controls = doc.value().sections.at(0).paragraphs.at(0).controls;
    const Control* group = nullptr;
    const Control* form = nullptr;
    // The paragraph also holds the section and column controls from section_xml, so the two shapes
    // are found by type and not by index.
    for (const auto& c : controls) {
        if (c.shape.type == ShapeType::Group) {
            group = &c;
        } else if (c.shape.type == ShapeType::Form) {
            form = &c;
        }
    }
    ASSERT_TRUE(group && form);
    ASSERT_EQ(group->shape.children.size(), 2u);
    const Shape& second = group->shape.children[1];
    // The e3 value of the XML matrix arrives as the transform's e, the horizontal shift.
    EXPECT_DOUBLE_EQ(second.transform.e, 6000);
    EXPECT_EQ(second.line.style, 3);
    EXPECT_EQ(second.line.color, 0x0000FFu);
    EXPECT_EQ(second.fill.color, 0xFFFF00u);
    ASSERT_EQ(second.paragraphs.size(), 1u);
    EXPECT_TRUE(group->shape.children[0].paragraphs.empty());
    EXPECT_EQ(form->shape.form_kind, 1);
    EXPECT_TRUE(form->shape.checked);
    EXPECT_EQ(form->shape.text, "agree");

    FixedMetricMeasurer measurer;
    // Moves the document out of `doc`, so the checks through `group` and `form`, which point into
    // it, have to come before this line.
    auto paged = PagedDocument::build(std::move(doc).value(), measurer);
    std::string svg = paged.render_svg(0, measurer);
    // The second rectangle 6000 HWPUNIT (80 px) right of the first, both from (100, 100) px.
    EXPECT_NE(svg.find("<path d=\"M100 100L140 100L140 120L100 120Z\""), std::string::npos) << svg;
    EXPECT_NE(svg.find("<path d=\"M180 100L220 100L220 120L180 120Z\""), std::string::npos) << svg;
    // Its text starts inside it, not at the group's corner.
    size_t inside = svg.find(">inside</text>");
    ASSERT_NE(inside, std::string::npos) << svg;
    // Searches backwards from the text content to the nearest opening tag, which is the element
    // that holds it. The 9 added below is the length of <text x=" and so depends on x being the
    // first attribute; stod then stops at the closing quote.
    size_t text = svg.rfind("<text x=\"", inside);
    EXPECT_GE(std::stod(svg.substr(text + 9)), 180.0);
    EXPECT_NE(svg.find(">agree</text>"), std::string::npos) << svg;
}

// The two cells carry identical cellMargin values and differ in hasMargin alone, so any difference
// in the result comes from that attribute. With "0" the cell takes the table's inMargin, with "1"
// it keeps its own.
TEST(HwpxReader, CellsWithoutMarginsOfTheirOwnTakeTheTables) {
    auto cell = [](int col, const char* has) {
        return std::string("<hp:tc hasMargin=\"") + has +
               "\"><hp:subList><hp:p><hp:run><hp:t>x</hp:t></hp:run></hp:p></hp:subList>"
               "<hp:cellAddr colAddr=\"" +
               std::to_string(col) +
               "\" rowAddr=\"0\"/><hp:cellSz width=\"5000\" height=\"1000\"/>"
               "<hp:cellMargin left=\"510\" right=\"510\" top=\"141\" bottom=\"141\"/></hp:tc>";
    };
    // The four inner margins are all different, so a swapped side would show up in the comparison,
    // which expects left, right, top, bottom.
    std::string body = "<hp:run charPrIDRef=\"0\"><hp:tbl rowCnt=\"1\" colCnt=\"2\">"
                       "<hp:sz width=\"10000\" height=\"1000\"/><hp:pos treatAsChar=\"1\"/>"
                       "<hp:inMargin left=\"11\" right=\"22\" top=\"33\" bottom=\"44\"/><hp:tr>" +
                       cell(0, "0") + cell(1, "1") + "</hp:tr></hp:tbl></hp:run>";
    auto doc = open_one_section(body);
    ASSERT_TRUE(doc) << doc.error().message;
    const Control* table = nullptr;
    for (const auto& c : doc.value().sections.at(0).paragraphs.at(0).controls) {
        table = c.kind == ControlKind::Table ? &c : table;
    }
    ASSERT_TRUE(table);
    ASSERT_EQ(table->table.cells.size(), 2u);
    // The parentheses around the array keep its commas from being read as separators between macro
    // arguments.
    EXPECT_EQ(table->table.cells[0].margins, (std::array<int16_t, 4>{11, 22, 33, 44}));
    EXPECT_EQ(table->table.cells[1].margins, (std::array<int16_t, 4>{510, 510, 141, 141}));
}

} // namespace
} // namespace lumadoc::engine
