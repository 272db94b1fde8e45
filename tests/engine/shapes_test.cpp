// Drawing objects from synthesised HWP 5 records: groups place each child by its own transform,
// text boxes sit in their own shape, and pictures whose data is missing, unknown, empty or
// absurd keep their place without breaking the page.

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "hwp5_test_builder.hpp"
#include "lumadoc/engine/engine.hpp"
#include "lumadoc/engine/pages.hpp"
#include "svg/shape_svg.hpp"
#include "svg/svg_text.hpp"

namespace lumadoc::engine {
namespace {

using namespace test;

constexpr uint32_t T_SHAPE_COMPONENT = 76, T_RECTANGLE = 79, T_PICTURE = 85;

// Translation, then one scale and rotation pair per level, as the writer stores them.
void matrices(ByteBuilder& b, int levels, double tx, double ty) {
    b.u16(static_cast<uint16_t>(levels));
    auto matrix = [&](double e3, double e6) {
        for (double v : {1.0, 0.0, e3, 0.0, 1.0, e6}) {
            b.f64(v);
        }
    };
    matrix(tx, ty);
    for (int i = 0; i < levels; ++i) {
        matrix(0, 0);
        matrix(0, 0);
    }
}

void component_head(ByteBuilder& b, const char (&id)[5], bool top, int32_t w, int32_t h, int levels,
                    double tx, double ty) {
    b.u32(ctrl_id(id));
    if (top) {
        b.u32(ctrl_id(id));
    }
    b.u32(0).u32(0).u16(top ? 0 : 1).u16(1);     // offset in group, group level, version
    b.u32(w).u32(h).u32(w).u32(h);               // original and current size
    b.u32(0).u16(0).u32(w / 2).u32(h / 2);       // flip, rotation angle and centre
    matrices(b, levels, tx, ty);
}

void drawing_style(ByteBuilder& b) {
    b.u32(0x000000FF).u32(75).u32(1).u8(0);          // line: red COLORREF, 1 px, solid, outline
    b.u32(1).u32(0x0000FF00).u32(0).u32(0xFFFFFFFF); // solid green fill, no hatching
    b.u32(0).u8(0);                                  // no extra fill data, alpha
    b.zeros(16);                                     // no shadow
}

// One paragraph holding the section definition and one drawing object placed on the paper at
// (5000, 10000) HWPUNIT, size 20000 x 10000; `object` are its records from level 2 down.
Bytes section_with_object(const Bytes& object) {
    const uint32_t SECD = ctrl_id("secd");
    const uint32_t GSO = ctrl_id("gso ");
    std::u16string text = ctrl_units(2, SECD) + ctrl_units(11, GSO) + u"\r";
    ByteBuilder s;
    s.bytes(section_start(text));
    ByteBuilder gso; // in front of text (3 << 21), placed on the paper
    gso.u32(GSO).u32(3u << 21).u32(10000).u32(5000).u32(20000).u32(10000).u32(0).zeros(8);
    gso.u32(1).u32(0);
    s.bytes(record(T_CTRL_HEADER, 1, gso.data()));
    s.bytes(object);
    return s.take();
}

Bytes picture_records(uint16_t level, bool top, uint16_t bin_id, int32_t w, int32_t h) {
    ByteBuilder s;
    ByteBuilder c;
    component_head(c, "$pic", top, w, h, top ? 1 : 2, 0, 0);
    s.bytes(record(T_SHAPE_COMPONENT, level, c.data()));
    ByteBuilder p;
    p.u32(0).u32(0).u32(0);                                    // no border
    p.u32(0).u32(0).u32(w).u32(0).u32(w).u32(h).u32(0).u32(h); // image corners
    p.zeros(16).zeros(8);                                      // whole image, no margins
    p.u8(0).u8(0).u8(0).u16(bin_id);
    s.bytes(record(T_PICTURE, level + 1, p.data()));
    return s.take();
}

Document open(const Bytes& section, std::vector<std::pair<std::string, Bytes>> extra = {}) {
    Hwp5Parts parts;
    parts.flags = 0;
    parts.section = section;
    CfbBuilder cfb;
    cfb.stream("FileHeader", file_header(parts.version, parts.flags))
        .stream("DocInfo", parts.doc_info)
        .stream("BodyText/Section0", parts.section);
    for (auto& [name, bytes] : extra) {
        cfb.stream(name, bytes);
    }
    auto doc = open_document(cfb.build().bytes);
    EXPECT_TRUE(doc) << (doc ? "" : doc.error().message);
    return doc ? std::move(doc.value()) : Document{};
}

TEST(Shapes, GroupedShapesArePlacedByTheirOwnTransforms) {
    ByteBuilder group;
    component_head(group, "$con", true, 20000, 10000, 1, 0, 0);
    group.u16(2).u32(ctrl_id("$rec")).u32(ctrl_id("$pic"));
    ByteBuilder rec;
    component_head(rec, "$rec", false, 8000, 4000, 2, 1000, 2000);
    drawing_style(rec);
    ByteBuilder corners;
    corners.u8(0).u32(0).u32(0).u32(8000).u32(0).u32(8000).u32(4000).u32(0).u32(4000);
    ByteBuilder box; // text box: one paragraph, centred, margins of 150
    box.u16(1).u32(1u << 21).u16(0).u16(150).u16(150).u16(150).u16(150).u32(8000);

    ByteBuilder records;
    records.bytes(record(T_SHAPE_COMPONENT, 2, group.data()));
    records.bytes(record(T_SHAPE_COMPONENT, 3, rec.data()));
    records.bytes(record(T_RECTANGLE, 4, corners.data()));
    records.bytes(record(T_LIST_HEADER, 4, box.data()));
    records.bytes(one_line_paragraph(4, u"box\r", 7700));
    ByteBuilder pic;
    component_head(pic, "$pic", false, 6000, 3000, 2, 12000, 5000);
    records.bytes(record(T_SHAPE_COMPONENT, 3, pic.data()));
    ByteBuilder p;
    p.u32(0).u32(0).u32(0).u32(0).u32(0).u32(6000).u32(0).u32(6000).u32(3000).u32(0).u32(3000);
    p.zeros(24).u8(0).u8(0).u8(1).u16(1); // greyscale, bin data 1
    records.bytes(record(T_PICTURE, 4, p.data()));

    Document doc = open(section_with_object(records.take()),
                        {{"BinData/BIN0001.png", Bytes{0x89, 'P', 'N', 'G', 0, 0, 0, 13, 'I', 'H',
                                                       'D', 'R', 0, 0, 0, 0, 0, 0, 0, 40, 0, 0,
                                                       0, 20}}});
    ASSERT_EQ(doc.sections.size(), 1u);
    const Control& c = doc.sections[0].paragraphs.at(0).controls.at(1);
    ASSERT_EQ(c.kind, ControlKind::Shape);
    ASSERT_EQ(c.shape.type, ShapeType::Group);
    ASSERT_EQ(c.shape.children.size(), 2u);
    const Shape& r = c.shape.children[0];
    const Shape& q = c.shape.children[1];
    EXPECT_EQ(r.type, ShapeType::Rectangle);
    EXPECT_EQ(r.fill.color, 0x00FF00u);
    EXPECT_EQ(r.line.color, 0xFF0000u);
    EXPECT_DOUBLE_EQ(r.transform.e, 1000);
    EXPECT_DOUBLE_EQ(r.transform.f, 2000);
    ASSERT_EQ(r.paragraphs.size(), 1u);
    EXPECT_EQ(q.type, ShapeType::Picture);
    EXPECT_EQ(q.picture.bin_data_id, 1);
    EXPECT_EQ(q.picture.effect, 1);
    EXPECT_DOUBLE_EQ(q.transform.e, 12000);

    FixedMetricMeasurer measurer;
    auto paged = PagedDocument::build(doc, measurer);
    std::string svg = paged.render_svg(0, measurer);
    // The object sits at (5000, 10000) on the paper: the rectangle 1000/2000 further in, the
    // picture 12000/5000 further in; HWPUNIT / 75 = px.
    EXPECT_NE(svg.find("<path d=\"M80 160L186.67 160L186.67 213.33L80 213.33Z\" fill=\"#00ff00\" "
                       "stroke=\"#ff0000\""),
              std::string::npos)
        << svg;
    EXPECT_NE(svg.find("<image x=\"226.67\" y=\"200\" width=\"80\" height=\"40\""), std::string::npos)
        << svg;
    EXPECT_NE(svg.find("<feColorMatrix"), std::string::npos) << svg;
    // The text box's line starts inside the rectangle's margin, not at the group's corner.
    size_t text = svg.find(">box<");
    ASSERT_NE(text, std::string::npos) << svg;
    size_t x = svg.rfind("<text x=\"", text);
    ASSERT_NE(x, std::string::npos);
    double tx = std::stod(svg.substr(x + 9));
    EXPECT_GT(tx, 82);
    EXPECT_LT(tx, 186.67);
    // Centred in the box: 2 px margin, then (49.33 - 13.33) / 2 down, baseline 11.33 below.
    EXPECT_NE(svg.find("y=\"191.33\"", x), std::string::npos) << svg.substr(x, 80);
}

// Pictures whose data cannot be shown keep a neutral box of their size; none breaks the page.
TEST(Shapes, PicturesWithoutUsableDataKeepTheirPlace) {
    struct Case {
        const char* name;
        uint16_t bin_id;
        Bytes data; // BinData/BIN0001.png, empty = none
        int32_t w;
        int32_t h;
        const char* expect;
    };
    const Bytes huge_png{0x89, 'P', 'N', 'G', 0,    0,    0,    13,   'I',  'H', 'D', 'R',
                         0x7F, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0,    0,   0,   0};
    const Bytes small_png{0x89, 'P', 'N', 'G', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                          0,    0,   0,   4,   0, 0, 0, 2,  0,   0,   0,   0};
    const Case cases[] = {
        {"no bin data id", 0, {}, 6000, 3000, "fill=\"#f2f2f2\""},
        {"id past the list", 99, {}, 6000, 3000, "fill=\"#f2f2f2\""},
        {"missing stream", 1, {}, 6000, 3000, "fill=\"#f2f2f2\""},
        {"unknown format", 1, Bytes{'W', 'M', 'F', 0}, 6000, 3000, "fill=\"#f2f2f2\""},
        {"zero size", 1, small_png, 0, 0, "width=\"0\" height=\"0\""},
        {"absurd declared size", 1, huge_png, 6000, 3000, "href=\"data:image/png;base64,"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<std::string, Bytes>> extra;
        if (!c.data.empty()) {
            extra.emplace_back("BinData/BIN0001.png", c.data);
        }
        Document doc = open(section_with_object(picture_records(2, true, c.bin_id, c.w, c.h)), extra);
        FixedMetricMeasurer measurer;
        auto paged = PagedDocument::build(doc, measurer);
        std::string svg = paged.render_svg(0, measurer);
        EXPECT_NE(svg.find(c.expect), std::string::npos) << svg;
        EXPECT_EQ(svg.find("nan"), std::string::npos) << svg;
    }
}

TEST(Shapes, DeeplyNestedGroupsAreBounded) {
    ByteBuilder records;
    for (uint16_t level = 2; level < 400; ++level) {
        ByteBuilder g;
        component_head(g, "$con", level == 2, 1000, 1000, 1, 0, 0);
        g.u16(1).u32(ctrl_id("$con"));
        records.bytes(record(T_SHAPE_COMPONENT, level, g.data()));
    }
    records.bytes(picture_records(400, false, 1, 1000, 1000));
    Document doc = open(section_with_object(records.take()));
    const Shape* s = &doc.sections.at(0).paragraphs.at(0).controls.at(1).shape;
    int depth = 0;
    while (!s->children.empty()) {
        s = &s->children[0];
        ++depth;
    }
    EXPECT_LE(depth, 20);
    FixedMetricMeasurer measurer;
    auto paged = PagedDocument::build(doc, measurer);
    EXPECT_FALSE(paged.render_svg(0, measurer).empty());
}

TEST(Shapes, ImageFormatsAndSizesAreReadFromTheirHeaders) {
    struct Case {
        const char* name;
        Bytes bytes;
        const char* mime; // null = not shown
        uint32_t w;
        uint32_t h;
    };
    const Case cases[] = {
        {"png", {0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0, 1, 0, 0,
                 0, 0, 32},
         "image/png", 256, 32},
        {"gif", {'G', 'I', 'F', '8', '9', 'a', 10, 0, 5, 0}, "image/gif", 10, 5},
        {"bmp bottom-up and top-down", [] {
             Bytes b(26, 0);
             b[0] = 'B';
             b[1] = 'M';
             b[18] = 7;
             b[22] = 0xFD; // -3: a top-down bitmap
             b[23] = b[24] = b[25] = 0xFF;
             return b;
         }(),
         "image/bmp", 7, 3},
        {"jpeg frame after other segments",
         {0xFF, 0xD8, 0xFF, 0xE0, 0, 4, 0, 0, 0xFF, 0xC0, 0, 11, 8, 0, 48, 0, 64, 3, 0, 0},
         "image/jpeg", 64, 48},
        {"jpeg cut short", {0xFF, 0xD8, 0xFF, 0xE0, 0, 200}, "image/jpeg", 0, 0},
        {"metafile", {0xD7, 0xCD, 0xC6, 0x9A, 0, 0}, nullptr, 0, 0},
        {"empty", {}, nullptr, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ImageInfo info = sniff_image(c.bytes);
        if (c.mime) {
            ASSERT_NE(info.mime, nullptr);
            EXPECT_STREQ(info.mime, c.mime);
        } else {
            EXPECT_EQ(info.mime, nullptr);
        }
        EXPECT_EQ(info.width, c.w);
        EXPECT_EQ(info.height, c.h);
    }
}

TEST(Shapes, Base64MatchesTheStandardAlphabetAndPadding) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}};
    for (const auto& [in, out] : cases) {
        std::string s;
        std::string_view v(in);
        append_base64(s, {reinterpret_cast<const uint8_t*>(v.data()), v.size()});
        EXPECT_EQ(s, out);
    }
}

// Found by the hwp5_records fuzz target: a shape placed ~1e17 px away made llround overflow, and
// negating its LLONG_MIN result was undefined behaviour while the page was drawn.
TEST(Shapes, CoordinatesFarOffThePageAreWrittenCapped) {
    const std::pair<double, const char*> cases[] = {
        {12.5, "12.5"},
        {-0.25, "-0.25"},
        {3, "3"},
        {1e300, "1000000000000000"},
        {-1e300, "-1000000000000000"},
        {-9.3e16, "-1000000000000000"},
        {-9.223372036854775808e18, "-1000000000000000"},
        {std::numeric_limits<double>::infinity(), "0"},
        {std::numeric_limits<double>::quiet_NaN(), "0"},
    };
    for (const auto& [value, text] : cases) {
        std::string out;
        append_number(out, value);
        EXPECT_EQ(out, text) << value;
    }
}

} // namespace
} // namespace lumadoc::engine
