// Pairs of shared samples hold the same document saved as HWP 5 and as HWPX. Both readers must
// build the same model from them: same text code units, runs, line segments, control slots,
// page definitions and reference lists.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "lumadoc/engine/engine.hpp"

namespace lumadoc::engine {
namespace {

namespace fs = std::filesystem;

const fs::path FIXTURES = LUMADOC_FIXTURES_DIR;

// Reads the whole file in binary mode, so no byte is translated on the way. A document that does
// not open is reported here as a non-fatal failure, and the caller gets an empty Document to
// compare.
Document load(const char* name) {
    std::ifstream in(FIXTURES / name, std::ios::binary);
    std::vector<uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
    auto doc = open_document(bytes);
    EXPECT_TRUE(doc) << name << ": " << doc.error().message;
    return doc ? std::move(doc.value()) : Document{};
}

// Stored line layout must agree exactly, without the tolerance that the shape matrices get below.
void expect_same_segments(const LineSegment& a, const LineSegment& b) {
    EXPECT_EQ(a.text_start, b.text_start);
    EXPECT_EQ(a.vertical_pos, b.vertical_pos);
    EXPECT_EQ(a.line_height, b.line_height);
    EXPECT_EQ(a.text_height, b.text_height);
    EXPECT_EQ(a.baseline, b.baseline);
    EXPECT_EQ(a.line_spacing, b.line_spacing);
    EXPECT_EQ(a.horizontal_start, b.horizontal_start);
    EXPECT_EQ(a.segment_width, b.segment_width);
    EXPECT_EQ(a.flags, b.flags);
}

// Compares one shape and then its children, pairwise and in order, to the full depth of a group. A
// failed ASSERT leaves only the current call: the caller goes on with the next child or control,
// so one mismatch can be followed by further reports.
void expect_same_shapes(const Shape& a, const Shape& b) {
    EXPECT_EQ(a.type, b.type);
    EXPECT_EQ(a.original_width, b.original_width);
    EXPECT_EQ(a.original_height, b.original_height);
    // Only the first element names std::pair, which fixes the element type of the list for the
    // five plain braces after it.
    for (auto [p, q] : {std::pair{a.transform.a, b.transform.a}, {a.transform.b, b.transform.b},
                        {a.transform.c, b.transform.c}, {a.transform.d, b.transform.d},
                        {a.transform.e, b.transform.e}, {a.transform.f, b.transform.f}}) {
        // The binary format stores matrix values as doubles and the XML as decimal text, so the
        // last digits may differ. 1000.0004 against 1000 passes, 1000.002 does not.
        EXPECT_NEAR(p, q, 1e-3);
    }
    EXPECT_EQ(a.picture.bin_data_id, b.picture.bin_data_id);
    EXPECT_EQ(a.picture.reverse, b.picture.reverse);
    EXPECT_EQ(a.picture.crop_right, b.picture.crop_right);
    EXPECT_EQ(a.picture.crop_bottom, b.picture.crop_bottom);
    // The sizes must match before the loop, because it indexes both lists with the length of the
    // first.
    ASSERT_EQ(a.points.size(), b.points.size());
    for (size_t i = 0; i < a.points.size(); ++i) {
        EXPECT_EQ(a.points[i].x, b.points[i].x);
        EXPECT_EQ(a.points[i].y, b.points[i].y);
    }
    EXPECT_EQ(a.line.style, b.line.style);
    EXPECT_EQ(a.line.color, b.line.color);
    EXPECT_EQ(a.line.width, b.line.width);
    ASSERT_EQ(a.children.size(), b.children.size());
    for (size_t i = 0; i < a.children.size(); ++i) {
        expect_same_shapes(a.children[i], b.children[i]);
    }
}

// Runs, line segments and controls are matched by index, so the same items in another order count
// as a difference. The shape and style ids are compared as plain numbers. For paragraph and
// character shapes that is meaningful because the test also compares the lists they point into,
// entry by entry.
void expect_same_paragraph(const Paragraph& a, const Paragraph& b) {
    EXPECT_EQ(a.text, b.text);
    EXPECT_EQ(a.para_shape_id, b.para_shape_id);
    EXPECT_EQ(a.style_id, b.style_id);
    ASSERT_EQ(a.char_runs.size(), b.char_runs.size());
    for (size_t i = 0; i < a.char_runs.size(); ++i) {
        EXPECT_EQ(a.char_runs[i].start, b.char_runs[i].start);
        EXPECT_EQ(a.char_runs[i].char_shape_id, b.char_runs[i].char_shape_id);
    }
    ASSERT_EQ(a.line_segments.size(), b.line_segments.size());
    for (size_t i = 0; i < a.line_segments.size(); ++i) {
        expect_same_segments(a.line_segments[i], b.line_segments[i]);
    }
    ASSERT_EQ(a.controls.size(), b.controls.size());
    for (size_t i = 0; i < a.controls.size(); ++i) {
        const Control& x = a.controls[i];
        const Control& y = b.controls[i];
        EXPECT_EQ(x.ctrl_id, y.ctrl_id);
        // The position ties the control to its place in the text, so a reader that counts the code
        // units of a control differently fails here even when the control itself is right.
        EXPECT_EQ(x.position, y.position);
        EXPECT_EQ(x.kind, y.kind);
        EXPECT_EQ(x.placement.vert_align, y.placement.vert_align);
        EXPECT_EQ(x.placement.text_wrap, y.placement.text_wrap);
        EXPECT_EQ(x.placement.horz_align, y.placement.horz_align);
        // Called for every control, whatever its kind. A fatal mismatch inside returns to this
        // point, and the placement checks below still run.
        expect_same_shapes(x.shape, y.shape);
        EXPECT_EQ(x.placement.width, y.placement.width);
        EXPECT_EQ(x.placement.height, y.placement.height);
        EXPECT_EQ(x.placement.treat_as_char, y.placement.treat_as_char);
        EXPECT_EQ(x.placement.vert_offset, y.placement.vert_offset);
        EXPECT_EQ(x.placement.horz_offset, y.placement.horz_offset);
    }
}

// Loads each pair and compares it from the outside in: version, sections with their paragraphs and
// master pages, then the shared lists that ids refer to. Agreement alone would not reveal
// something both readers miss, which is why one sample also has fixed master page counts.
TEST(TwinDocuments, BinaryAndXmlReadersBuildTheSameModel) {
    // The samples are optional, so without their directory the test is reported as skipped rather
    // than failed.
    if (!fs::is_directory(FIXTURES)) {
        GTEST_SKIP() << "sample documents not found at " << FIXTURES;
    }
    const std::pair<const char*, const char*> twins[] = {
        {"hwp5_pictures_4.hwp", "hwpx_pictures_4.hwpx"},
        {"hwp5_five_sections.hwp", "hwpx_five_sections_masterpages.hwpx"},
    };
    for (const auto& [binary, xml] : twins) {
        SCOPED_TRACE(binary);
        Document a = load(binary);
        Document b = load(xml);
        // The HWPX version comes from version.xml.
        EXPECT_EQ(a.version.major, b.version.major);
        EXPECT_EQ(a.version.minor, b.version.minor);
        EXPECT_EQ(a.version.build, b.version.build);
        EXPECT_EQ(a.version.revision, b.version.revision);
        // A fatal failure in the test body ends the whole test, so later pairs are not compared
        // after one.
        ASSERT_EQ(a.sections.size(), b.sections.size());
        // Wrapped in a string_view so that the characters are compared; == on two const char
        // pointers would compare addresses.
        if (std::string_view(binary) == "hwp5_five_sections.hwp") {
            // Section 1 has a master page for both sides and one for odd pages, none for even.
            EXPECT_EQ(a.sections[0].master_pages[size_t(PageApply::Both)].size(), 3u);
            // The numbers count paragraphs, not pages: each slot holds the paragraphs of its
            // master page. Only the binary document is checked here, and the slot-by-slot
            // comparison below holds the XML one to the same counts.
            EXPECT_EQ(a.sections[0].master_pages[size_t(PageApply::Even)].size(), 0u);
            EXPECT_EQ(a.sections[0].master_pages[size_t(PageApply::Odd)].size(), 3u);
        }
        for (size_t s = 0; s < a.sections.size(); ++s) {
            SCOPED_TRACE("section " + std::to_string(s));
            const Section& x = a.sections[s];
            const Section& y = b.sections[s];
            EXPECT_EQ(x.page.width, y.page.width);
            EXPECT_EQ(x.page.height, y.page.height);
            EXPECT_EQ(x.page.landscape, y.page.landscape);
            EXPECT_EQ(x.page.margin_left, y.page.margin_left);
            EXPECT_EQ(x.page.margin_top, y.page.margin_top);
            EXPECT_EQ(x.page.margin_header, y.page.margin_header);
            EXPECT_EQ(x.columns.count, y.columns.count);
            // This b is an index and hides the Document b inside the loop. The sections are
            // reached through x and y, which were bound before it.
            for (size_t b = 0; b < 3; ++b) {
                EXPECT_EQ(x.page_borders[b].border_fill_id, y.page_borders[b].border_fill_id);
                EXPECT_EQ(x.page_borders[b].from_paper, y.page_borders[b].from_paper);
                EXPECT_EQ(x.page_borders[b].offsets, y.page_borders[b].offsets);
            }
            ASSERT_EQ(x.paragraphs.size(), y.paragraphs.size());
            for (size_t p = 0; p < x.paragraphs.size(); ++p) {
                SCOPED_TRACE("paragraph " + std::to_string(p));
                expect_same_paragraph(x.paragraphs[p], y.paragraphs[p]);
            }
            // Master pages: the binary format orders them by kind, the XML names the kind.
            for (size_t m = 0; m < 3; ++m) {
                SCOPED_TRACE("master page " + std::to_string(m));
                // Slots are compared one by one, so a master page filed under the wrong kind fails
                // even if the totals agree: 3, 0, 3 paragraphs against 3, 3, 0 stops here.
                ASSERT_EQ(x.master_pages[m].size(), y.master_pages[m].size());
                for (size_t p = 0; p < x.master_pages[m].size(); ++p) {
                    expect_same_paragraph(x.master_pages[m][p], y.master_pages[m][p]);
                }
            }
        }
        // Paragraphs refer to these entries by id, so both readers must keep the same order and
        // the same number of entries, not merely the same set.
        ASSERT_EQ(a.para_shapes.size(), b.para_shapes.size());
        for (size_t i = 0; i < a.para_shapes.size(); ++i) {
            SCOPED_TRACE("para shape " + std::to_string(i));
            const ParaShape& x = a.para_shapes[i];
            const ParaShape& y = b.para_shapes[i];
            EXPECT_EQ(x.alignment, y.alignment);
            EXPECT_EQ(x.left_margin, y.left_margin);
            EXPECT_EQ(x.indent, y.indent);
            EXPECT_EQ(x.space_before, y.space_before);
            EXPECT_EQ(x.space_after, y.space_after);
            EXPECT_EQ(x.line_spacing_kind, y.line_spacing_kind);
            EXPECT_EQ(x.line_spacing, y.line_spacing);
        }
        ASSERT_EQ(a.char_shapes.size(), b.char_shapes.size());
        for (size_t i = 0; i < a.char_shapes.size(); ++i) {
            SCOPED_TRACE("char shape " + std::to_string(i));
            EXPECT_EQ(a.char_shapes[i].base_size, b.char_shapes[i].base_size);
            // Font ids are compared as numbers. They name the same fonts only if the font lists
            // agree in order, which the loop over the language slots checks below.
            EXPECT_EQ(a.char_shapes[i].font_ids, b.char_shapes[i].font_ids);
            EXPECT_EQ(a.char_shapes[i].text_color, b.char_shapes[i].text_color);
            EXPECT_EQ(a.char_shapes[i].bold, b.char_shapes[i].bold);
        }
        ASSERT_EQ(a.border_fills.size(), b.border_fills.size());
        for (size_t i = 0; i < a.border_fills.size(); ++i) {
            for (size_t side = 0; side < 4; ++side) {
                EXPECT_EQ(a.border_fills[i].borders[side].type,
                          b.border_fills[i].borders[side].type);
                EXPECT_EQ(a.border_fills[i].borders[side].width,
                          b.border_fills[i].borders[side].width);
            }
            EXPECT_EQ(a.border_fills[i].fill_color, b.border_fills[i].fill_color);
        }
        // Each language slot has its own font list, so a font moved to another slot is a mismatch
        // even if its name occurs in both documents.
        for (int slot = 0; slot < LANGUAGE_SLOTS; ++slot) {
            ASSERT_EQ(a.fonts[slot].size(), b.fonts[slot].size());
            for (size_t i = 0; i < a.fonts[slot].size(); ++i) {
                EXPECT_EQ(a.fonts[slot][i].name, b.fonts[slot][i].name);
            }
        }
        // Shapes refer to pictures by bin_data_id, already compared above. Equal ids lead to the
        // same picture only if these lists line up entry by entry.
        ASSERT_EQ(a.bin_data.size(), b.bin_data.size());
        for (size_t i = 0; i < a.bin_data.size(); ++i) {
            EXPECT_EQ(a.bin_data[i].extension, b.bin_data[i].extension);
            EXPECT_EQ(a.bin_data[i].bytes, b.bin_data[i].bytes); // inflated picture bytes
        }
    }
}

} // namespace
} // namespace lumadoc::engine
