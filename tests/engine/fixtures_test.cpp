// Every shared sample document either opens or is refused with the right message, and for
// documents with a preview text the engine's body text contains that preview.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "container/compound_file.hpp"
#include "container/zip_archive.hpp"
#include "lumadoc/engine/engine.hpp"
#include "model/unicode.hpp"

namespace lumadoc::engine {
namespace {

namespace fs = std::filesystem;

const fs::path FIXTURES = LUMADOC_FIXTURES_DIR;

// A file that cannot be opened gives an empty vector instead of an error, because the iterator
// over a failed stream starts out equal to the end iterator. An empty result therefore also stands
// for an unreadable file.
std::vector<uint8_t> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// This has to be a macro: GTEST_SKIP returns from the function it is written in, so inside a
// helper it would leave only the helper and the test would carry on without its samples.
#define REQUIRE_FIXTURES()                                                                         \
    if (!fs::is_directory(FIXTURES)) {                                                             \
        GTEST_SKIP() << "sample documents not found at " << FIXTURES;                              \
    }

// The preview stream: UTF-16LE in HWP 5, UTF-8 in HWPX; empty when the file has none.
std::string preview_text(const std::vector<uint8_t>& bytes) {
    // The first bytes choose the container, not the file name. A container that will not open, a
    // missing stream and a failed read all end in an empty string, so callers cannot tell them
    // from a document without a preview.
    if (has_cfb_magic(bytes)) {
        auto cf = CompoundFile::open(bytes);
        if (cf && cf->has_stream("PrvText")) {
            auto raw = cf->read_stream("PrvText");
            if (raw) {
                return utf16le_bytes_to_utf8(raw.value());
            }
        }
        return {};
    }
    auto zip = ZipArchive::open(bytes);
    if (zip && zip->find("Preview/PrvText.txt")) {
        auto raw = zip->read("Preview/PrvText.txt");
        if (raw) {
            return std::string(raw->begin(), raw->end());
        }
    }
    return {};
}

// Drops white space and the angle brackets the preview wraps table cells in.
std::u16string normalise(const std::string& text) {
    // Both sides of the comparison pass through here, so brackets and spaces in the body text go
    // as well. For example "<가> <1>" and "가\n1\n" both become "가1".
    std::u16string out;
    for (char16_t c : utf8_to_utf16(text)) {
        if (c == u'<' || c == u'>' || c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' ||
            c == 0x00A0 || c == 0x3000) {
            continue;
        }
        out.push_back(c);
    }
    return out;
}

enum class Preview { Present, Absent };

// One row per sample. sections is compared only for rows that open, so the 0 in a refused row is
// never checked, and the {} given as refusal in an opening row is just a filler.
struct Expectation {
    const char* file;
    ErrorKind refusal; // meaningful only when opens is false
    bool opens;
    size_t sections;
    Preview preview = Preview::Present;
};

const Expectation EXPECTATIONS[] = {
    {"hwp5_columns_english_multipage.hwp", {}, true, 1},
    {"hwp5_distribution_small.hwp", {}, true, 1},
    {"hwp5_distribution_v5110.hwp", {}, true, 1},
    {"hwp5_equation_mac.hwp", {}, true, 1},
    {"hwp5_five_sections.hwp", {}, true, 5},
    {"hwp5_footnote_endnote.hwp", {}, true, 1},
    {"hwp5_headerfooter.hwp", {}, true, 1},
    {"hwp5_merged_cells.hwp", {}, true, 1},
    {"hwp5_multicolumns_layout.hwp", {}, true, 1},
    {"hwp5_pagedefs_portrait_landscape.hwp", {}, true, 2},
    {"hwp5_password_12345.hwp", ErrorKind::Password, false, 0, Preview::Absent},
    {"hwp5_pictures_4.hwp", {}, true, 1},
    {"hwp5_rfp_long_tables.hwp", {}, true, 1},
    {"hwp5_shape_rectangles.hwp", {}, true, 1},
    {"hwp5_table_simple.hwp", {}, true, 1},
    {"hwp5_uncompressed_nopreview_footnotes.hwp", {}, true, 1, Preview::Absent},
    {"hwp5_uncompressed_tables.hwp", {}, true, 1},
    {"hwpx_3sections_jpeg_preview.hwpx", {}, true, 3},
    {"hwpx_blank_mimetype_deflated.hwpx", {}, true, 1, Preview::Absent},
    {"hwpx_five_sections_masterpages.hwpx", {}, true, 5},
    {"hwpx_headerfooter.hwpx", {}, true, 1},
    {"hwpx_multicolumn.hwpx", {}, true, 1},
    {"hwpx_picture.hwpx", {}, true, 1},
    {"hwpx_pictures_4.hwpx", {}, true, 1},
    {"hwpx_table_simple.hwpx", {}, true, 1},
};

TEST(SharedFixtures, EveryDocumentOpensOrIsRefusedWithItsMessage) {
    REQUIRE_FIXTURES();
    size_t listed = 0;
    for (const auto& e : EXPECTATIONS) {
        SCOPED_TRACE(e.file);
        auto bytes = read_file(FIXTURES / e.file);
        ASSERT_FALSE(bytes.empty());
        ++listed;
        auto doc = open_document(bytes);
        if (e.opens) {
            ASSERT_TRUE(doc) << doc.error().message;
            EXPECT_EQ(doc->sections.size(), e.sections);
            bool hwpx = std::string(e.file).ends_with(".hwpx");
            EXPECT_EQ(doc->format, hwpx ? SourceFormat::Hwpx : SourceFormat::Hwp5);
        } else {
            ASSERT_FALSE(doc);
            EXPECT_EQ(doc.error().kind, e.refusal);
            EXPECT_EQ(doc.error().message, user_message(e.refusal));
        }
    }
    // A new sample in the shared folder must be added to the table above.
    size_t present = 0;
    // The scan does not enter subfolders and skips other extensions, so notes beside the samples
    // do no harm. The rows are distinct and each was read above, so equal counts mean that no
    // sample lacks a row.
    for (const auto& entry : fs::directory_iterator(FIXTURES)) {
        auto ext = entry.path().extension();
        present += ext == ".hwp" || ext == ".hwpx";
    }
    EXPECT_EQ(present, listed);
}

TEST(SharedFixtures, BodyTextContainsThePreviewText) {
    REQUIRE_FIXTURES();
    for (const auto& e : EXPECTATIONS) {
        SCOPED_TRACE(e.file);
        auto bytes = read_file(FIXTURES / e.file);
        std::string preview = preview_text(bytes);
        // Some previews are a bare line end (empty first page); they still count as present.
        ASSERT_EQ(preview.empty(), e.preview == Preview::Absent);
        std::u16string want = normalise(preview);
        // A preview of line ends alone normalises to nothing, and find with an empty string
        // succeeds at position 0 whatever the body holds, so such a row would prove nothing.
        if (!e.opens || want.empty()) {
            continue;
        }
        auto doc = open_document(bytes);
        ASSERT_TRUE(doc) << doc.error().message;
        std::string text = extract_text(doc.value());
        EXPECT_NE(normalise(text).find(want), std::u16string::npos) << "preview:\n"
                                                                    << preview << "\nengine text:\n"
                                                                    << text.substr(0, 3000);
    }
}

// Line segments index the text in code units with eight-unit control slots; a reader that
// sizes a slot wrongly makes later segments start past the text or inside a slot.
void expect_segments_on_slot_boundaries(const std::vector<Paragraph>& paragraphs, int depth) {
    // Turns runaway recursion into a test failure. ASSERT leaves only the current call, so the
    // calling level goes on with its remaining content.
    ASSERT_LT(depth, 32);
    for (const auto& p : paragraphs) {
        for (const auto& seg : p.line_segments) {
            // This must be an ASSERT and come first, since the walk below reads p.text up to
            // text_start. It also makes a segment in an empty text fail.
            ASSERT_LT(seg.text_start, p.text.size());
            size_t k = 0;
            // Walks slot by slot from the start of the text and stops at the first boundary at or
            // after text_start. With one letter, an eight-unit control and another letter, the
            // boundaries are 0, 1 and 9: a segment at 9 ends with k = 9, while one at 5 also ends
            // with k = 9 and fails.
            while (k < seg.text_start) {
                k += control_width(p.text[k]);
            }
            EXPECT_EQ(k, seg.text_start);
        }
        for (const auto& run : p.char_runs) {
            EXPECT_LT(run.start, p.text.size());
        }
        // A control can hold paragraphs in its table cells and in its own list. Each paragraph
        // indexes its own text from 0, so nested ones are checked on their own.
        for (const auto& c : p.controls) {
            for (const auto& cell : c.table.cells) {
                expect_segments_on_slot_boundaries(cell.paragraphs, depth + 1);
            }
            expect_segments_on_slot_boundaries(c.paragraphs, depth + 1);
        }
    }
}

TEST(SharedFixtures, LineSegmentsStartOnTextSlotBoundaries) {
    REQUIRE_FIXTURES();
    for (const auto& e : EXPECTATIONS) {
        if (!e.opens) {
            continue;
        }
        SCOPED_TRACE(e.file);
        auto doc = open_document(read_file(FIXTURES / e.file));
        ASSERT_TRUE(doc) << doc.error().message;
        for (const auto& section : doc->sections) {
            expect_segments_on_slot_boundaries(section.paragraphs, 0);
        }
    }
}

} // namespace
} // namespace lumadoc::engine
