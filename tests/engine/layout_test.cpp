// Pagination and SVG output: pages and page sizes of the shared documents, every page written as
// well-formed XML that keeps all body text, line placement (alignment, justification, fitting)
// on tiny synthesised paragraphs, and hostile line layouts that must not crash.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "container/xml.hpp"
#include "lumadoc/engine/engine.hpp"
#include "lumadoc/engine/pages.hpp"
#include "model/unicode.hpp"

namespace lumadoc::engine {
namespace {

namespace fs = std::filesystem;

const fs::path FIXTURES = LUMADOC_FIXTURES_DIR;
const fs::path GOLDEN = LUMADOC_GOLDEN_DIR;

// A macro and not a function, because GTEST_SKIP returns from the function it stands in. It has to
// be used directly in a test body, before the first file is read.
#define REQUIRE_FIXTURES()                                                                         \
    if (!fs::is_directory(FIXTURES)) {                                                             \
        GTEST_SKIP() << "sample documents not found at " << FIXTURES;                              \
    }

// A file that cannot be opened yields an empty vector, so the failure shows up later, when
// open_document is given no bytes.
std::vector<uint8_t> read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// ASSERT cannot be used in a function that returns a value, so a document that fails to open is
// recorded as a failure and replaced by an empty Document. Callers therefore check page_count()
// before they touch a page.
PagedDocument open_paged(const char* name, TextMeasurer& measurer) {
    auto doc = open_document(read_bytes(FIXTURES / name));
    EXPECT_TRUE(doc) << name << ": " << doc.error().message;
    return PagedDocument::build(doc ? std::move(doc).value() : Document{}, measurer);
}

// One text element as written in the SVG. An absent attribute reads as 0 or as an empty string, so
// a zero here cannot be told from a missing attribute.
struct SvgText {
    double x = 0;
    double y = 0;
    double font_size = 0;
    double text_length = 0; // 0 when the run has none
    std::string length_adjust;
    double letter_spacing = 0;
    double word_spacing = 0;
    std::string text;
};

// strtod stops at the first character that is not part of a number, so a unit after the digits
// would be ignored.
double number_attr(const XmlDocument& x, uint32_t id, std::string_view name) {
    const std::string* v = x.attribute(id, name);
    return v ? std::strtod(v->c_str(), nullptr) : 0;
}

// Parses a page with the engine's own XML reader; fails the test when it is not well formed.
std::vector<SvgText> parse_svg(const std::string& svg, double* width = nullptr,
                               double* height = nullptr) {
    auto x = XmlDocument::parse(svg);
    EXPECT_TRUE(x) << (x ? "" : x.error().message);
    std::vector<SvgText> out;
    // The EXPECT above records the failure but does not stop, so this return keeps value() from
    // being used on a failed parse. Callers then see no texts.
    if (!x) {
        return out;
    }
    const XmlDocument& d = x.value();
    EXPECT_EQ(d.node(d.root()).local, "svg");
    if (width) {
        *width = number_attr(d, d.root(), "width");
    }
    if (height) {
        *height = number_attr(d, d.root(), "height");
    }
    // Looks at the root's direct children only; a text element inside a group would not be found.
    // The result keeps document order, which is also painting order, and several tests rely on it.
    for (uint32_t k : d.node(d.root()).children) {
        if (d.node(k).kind != XmlNode::Kind::Element || d.node(k).local != "text") {
            continue;
        }
        // The initialisers fill SvgText by position, so their order has to match the order of its
        // fields.
        out.push_back({number_attr(d, k, "x"), number_attr(d, k, "y"),
                       number_attr(d, k, "font-size"), number_attr(d, k, "textLength"),
                       std::string(d.attribute_or(k, "lengthAdjust", "")),
                       number_attr(d, k, "letter-spacing"), number_attr(d, k, "word-spacing"),
                       d.text_content(k)});
    }
    return out;
}

// A run as the viewer's browser draws it with the fixed metrics: letter spacing after every
// character but the last, word spacing after a space that follows a word within the run (and is
// not its last character); textLength then moves the characters apart ("spacing", the default)
// or scales the whole run, spacing included ("spacingAndGlyphs").
struct DrawnRun {
    double glyph_scale = 1;
    double extent = 0;          // from the first glyph's start to the last glyph's end
    std::vector<double> starts; // of each code unit, from the run's x
};

// Rebuilds a browser's layout from the attributes alone, so tests can check where glyphs land and
// not just which numbers were written. The pen walks the run with the same fixed metrics the
// engine measured with, and textLength is applied afterwards.
DrawnRun as_drawn(const SvgText& t) {
    FixedMetricMeasurer measurer;
    const std::string css = std::to_string(t.font_size) + "px serif";
    const std::u16string units = utf8_to_utf16(t.text);
    DrawnRun run;
    double pen = 0;
    for (size_t i = 0; i < units.size(); ++i) {
        // The start is stored before the pen moves, so starts[i] is the left edge of unit i and
        // starts[0] is 0.
        run.starts.push_back(pen);
        pen += measurer.measure(css, utf16_to_utf8(units.substr(i, 1)));
        if (i + 1 < units.size()) {
            // In "ab  cd" the space at index 2 follows a letter and takes the word spacing; the
            // one at index 3 follows a space and does not. A space at index 0 never does, so a gap
            // that opens a run has to come from the run's x.
            bool word_gap = units[i] == u' ' && i > 0 && units[i - 1] != u' ';
            pen += t.letter_spacing + (word_gap ? t.word_spacing : 0);
        }
    }
    run.extent = pen;
    // Without textLength the browser sets the run at its natural width, and extent stays at the
    // pen position.
    if (t.text_length == 0) {
        return run;
    }
    if (t.length_adjust == "spacingAndGlyphs") {
        // Ten Latin characters at 13.33 px have a natural width of 66.67 px; with a textLength of
        // 20 the scale is 0.3. The starts shrink by the same factor, because this mode scales gaps
        // along with glyphs.
        run.glyph_scale = t.text_length / pen;
        for (double& x : run.starts) {
            x *= run.glyph_scale;
        }
    } else {
        // Spacing only: the length restates the browser's own layout, so nothing moves.
        EXPECT_EQ(t.length_adjust, "");
        EXPECT_NEAR(t.text_length, pen, 0.02) << t.text;
    }
    run.extent = t.text_length;
    return run;
}

// Line breaking and justification may drop or move spaces, so texts are compared without them. The
// no-break space 0xA0 is left out as well.
std::u16string without_space(const std::string& text) {
    std::u16string out;
    for (char16_t c : utf8_to_utf16(text)) {
        if (c != u' ' && c != u'\t' && c != u'\n' && c != u'\r' && c != 0xA0) {
            out.push_back(c);
        }
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Shared documents

struct PageExpectation {
    const char* file;
    size_t pages;
    double first_width_px; // A4 portrait: 59528 / 75
    double first_height_px;
};

TEST(LayoutFixtures, PageCountsAndSizesFollowThePageDefinitions) {
    REQUIRE_FIXTURES();
    // Page counts confirmed by the documents' previews and the sample list; sizes in the quarter
    // pixels pages are drawn in (A4 upright, 793.71 x 1122.51, is drawn at 793.75 x 1122.5).
    const PageExpectation cases[] = {
        {"hwp5_headerfooter.hwp", 1, 793.75, 1122.5},
        {"hwp5_table_simple.hwp", 1, 793.75, 1122.5},
        {"hwpx_table_simple.hwpx", 1, 793.75, 1122.5},
        {"hwp5_five_sections.hwp", 5, 793.75, 1122.5},
        {"hwpx_five_sections_masterpages.hwpx", 5, 793.75, 1122.5},
        {"hwp5_columns_english_multipage.hwp", 1, 793.75, 1122.5},
        {"hwp5_pagedefs_portrait_landscape.hwp", 2, 793.75, 1122.5},
    };
    // Widths come from fixed metrics and not from installed fonts, so line breaks and page counts
    // do not depend on the machine.
    FixedMetricMeasurer measurer;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        auto paged = open_paged(c.file, measurer);
        EXPECT_EQ(paged.page_count(), c.pages);
        // An empty document would have no page 0 to ask for its size.
        ASSERT_GT(paged.page_count(), 0u);
        EXPECT_NEAR(paged.page_size(0).width_px, c.first_width_px, 0.01);
        EXPECT_NEAR(paged.page_size(0).height_px, c.first_height_px, 0.01);
    }
}

TEST(LayoutFixtures, LandscapeSectionGetsAWidePage) {
    REQUIRE_FIXTURES();
    FixedMetricMeasurer measurer;
    auto paged = open_paged("hwp5_pagedefs_portrait_landscape.hwp", measurer);
    ASSERT_EQ(paged.page_count(), 2u);
    EXPECT_LT(paged.page_size(0).width_px, paged.page_size(0).height_px);
    // A4 across, in the quarter pixels pages are drawn in (1122.51 x 793.71 exactly).
    EXPECT_EQ(paged.page_size(1).width_px, 1122.5);
    EXPECT_EQ(paged.page_size(1).height_px, 793.75);
    double w = 0;
    double h = 0;
    // Reads the size back from the written SVG, so the page object and its markup are both
    // checked.
    parse_svg(paged.render_svg(1, measurer), &w, &h);
    // Quarter pixels have exact binary forms, so these values can be compared without a tolerance.
    EXPECT_EQ(w, 1122.5);
    EXPECT_EQ(h, 793.75);
}

TEST(LayoutFixtures, EveryPageIsWellFormedAndAllBodyTextIsDrawn) {
    REQUIRE_FIXTURES();
    FixedMetricMeasurer measurer;
    size_t documents = 0;
    for (const auto& entry : fs::directory_iterator(FIXTURES)) {
        auto name = entry.path().filename().string();
        // Other files in the directory are passed over by their extension.
        if (!name.ends_with(".hwp") && !name.ends_with(".hwpx")) {
            continue;
        }
        SCOPED_TRACE(name);
        auto doc = open_document(read_bytes(entry.path()));
        if (!doc) {
            continue; // refusals are covered by the reader tests
        }
        ++documents;
        // As drawn: private-use characters of unknown meaning show as a box.
        std::u16string body = without_space(extract_text(doc.value()));
        // The extracted text keeps private-use characters, while the pages show substitutes. The
        // same mapping is applied here so that the two can be compared.
        for (char16_t& c : body) {
            c = static_cast<char16_t>(drawn_code_point(c));
        }
        // The body text had to be taken before this line, because the document is moved into the
        // paged form.
        auto paged = PagedDocument::build(std::move(doc).value(), measurer);
        ASSERT_GT(paged.page_count(), 0u);
        std::string drawn;
        for (size_t i = 0; i < paged.page_count(); ++i) {
            SCOPED_TRACE("page " + std::to_string(i + 1));
            std::string svg = paged.render_svg(i, measurer);
            double w = 0;
            double h = 0;
            for (const auto& t : parse_svg(svg, &w, &h)) {
                // Text is gathered page by page and in document order within a page; the
                // subsequence check below depends on that order.
                drawn += t.text;
                EXPECT_TRUE(std::isfinite(t.x) && std::isfinite(t.y));
                EXPECT_GE(t.text_length, 0);
            }
            EXPECT_NEAR(w, paged.page_size(i).width_px, 0.01);
            EXPECT_NEAR(h, paged.page_size(i).height_px, 0.01);
        }
        // The body text, in reading order, is a subsequence of what the pages draw (they add
        // headers, footers and numbers).
        std::u16string shown = without_space(drawn);
        // A greedy match: "at" is the next body character still awaited and moves on when a drawn
        // one equals it. For body "ab" and drawn "1a2b" it goes 0, 0, 1, 1, 2 and ends at the
        // body's size, so nothing is missing.
        size_t at = 0;
        for (char16_t c : shown) {
            if (at < body.size() && body[at] == c) {
                ++at;
            }
        }
        // On failure the message shows up to 20 characters before the first unmatched one and
        // about as many after it.
        EXPECT_EQ(at, body.size()) << "text missing from the pages after: "
                                   << utf16_to_utf8(body.substr(at > 20 ? at - 20 : 0, 40));
    }
    // Without this count the test would pass on a directory where nothing could be opened.
    EXPECT_GT(documents, 20u);
}

TEST(LayoutFixtures, FootnotesEndTheirPageAndEndnotesFollowTheDocument) {
    REQUIRE_FIXTURES();
    FixedMetricMeasurer measurer;
    auto paged = open_paged("hwp5_footnote_endnote.hwp", measurer);
    ASSERT_EQ(paged.page_count(), 2u);
    // A phrase may be split over several runs, so the runs are joined before searching; looking at
    // each run alone could miss it.
    auto joined = [&](size_t page) {
        std::string all;
        for (const auto& t : parse_svg(paged.render_svg(page, measurer))) {
            all += t.text;
        }
        return all;
    };
    std::string first = joined(0);
    std::string second = joined(1);
    EXPECT_NE(first.find("각주입니다"), std::string::npos) << first;
    // The endnote text must not already appear on the first page; finding it on page two alone
    // would not prove that.
    EXPECT_EQ(first.find("미주입니다"), std::string::npos) << first;
    EXPECT_NE(second.find("미주입니다"), std::string::npos) << second;
    EXPECT_NE(second.find("2)"), std::string::npos) << second;
}

TEST(LayoutFixtures, HeaderAndFooterSitInTheirAreas) {
    REQUIRE_FIXTURES();
    FixedMetricMeasurer measurer;
    for (const char* file : {"hwp5_headerfooter.hwp", "hwpx_headerfooter.hwpx"}) {
        SCOPED_TRACE(file);
        auto paged = open_paged(file, measurer);
        ASSERT_GE(paged.page_count(), 1u);
        const PageDef& def = paged.document().sections.at(0).page;
        // SVG y grows downwards, so a header baseline has to be smaller than body_top and a footer
        // baseline larger than body_bottom. The margins are in HWPUNIT, 75 to a pixel.
        double body_top = (def.margin_top + def.margin_header) / 75.0;
        double body_bottom = (def.paper_height() - def.margin_bottom - def.margin_footer) / 75.0;
        auto texts = parse_svg(paged.render_svg(0, measurer));
        // Header and footer paragraphs are those of the header/footer controls.
        auto leading_text = [](const std::u16string& t) {
            std::u16string out;
            for (char16_t c : t) {
                // Stops at the first control character or after six units. A short prefix is
                // enough to recognise the paragraph and is less likely to reach past its first
                // drawn run.
                if (c < 32 || out.size() == 6) {
                    break;
                }
                out.push_back(c);
            }
            return utf16_to_utf8(out);
        };
        std::string header_text;
        std::string footer_text;
        for (const auto& p : paged.document().sections[0].paragraphs) {
            for (const auto& c : p.controls) {
                // If the section holds several headers, the last non-empty one sets the text
                // searched for; footers work the same way.
                if (c.kind == ControlKind::Header && !c.paragraphs.empty()) {
                    header_text = leading_text(c.paragraphs[0].text);
                } else if (c.kind == ControlKind::Footer && !c.paragraphs.empty()) {
                    footer_text = leading_text(c.paragraphs[0].text);
                }
            }
        }
        // Every string starts with the empty string, so an empty prefix would match body text and
        // test it against the header area.
        ASSERT_FALSE(header_text.empty());
        ASSERT_FALSE(footer_text.empty());
        // The position checks run only for matching texts; these flags make the test fail when no
        // text matches at all.
        bool header_seen = false;
        bool footer_seen = false;
        for (const auto& t : texts) {
            if (t.text.starts_with(header_text)) {
                header_seen = true;
                EXPECT_LT(t.y, body_top);
            }
            if (t.text.starts_with(footer_text)) {
                footer_seen = true;
                EXPECT_GT(t.y, body_bottom);
            }
        }
        EXPECT_TRUE(header_seen);
        EXPECT_TRUE(footer_seen);
    }
}

// Measures with fixed metrics and lacks one face, as a system without it would.
class MeasurerWithoutFace final : public TextMeasurer {
public:
    explicit MeasurerWithoutFace(std::string missing) : m_missing(std::move(missing)) {}
    double measure(std::string_view font_css, std::string_view text) override {
        // Each font string is kept, so a test can compare what was measured with what was drawn.
        fonts.emplace_back(font_css);
        return m_metrics.measure(font_css, text);
    }
    bool has_family(std::string_view family) override {
        asked.emplace_back(family);
        // An exact comparison: one name is reported missing and any other counts as installed.
        return family != m_missing;
    }
    std::vector<std::string> fonts;
    std::vector<std::string> asked;

private:
    std::string m_missing;
    // The widths are still the fixed ones, so leaving out a face changes font lists but not the
    // layout arithmetic.
    FixedMetricMeasurer m_metrics;
};

TEST(LayoutFixtures, AFaceTheSystemLacksIsLeftOutButItsKindOfFallbackStays) {
    REQUIRE_FIXTURES();
    MeasurerWithoutFace measurer("바탕");
    auto paged = open_paged("hwp5_headerfooter.hwp", measurer);
    ASSERT_EQ(paged.page_count(), 1u);
    std::string svg = paged.render_svg(0, measurer);
    // Confirms that the face was asked about at all; otherwise its absence from the SVG would
    // prove nothing.
    EXPECT_NE(std::find(measurer.asked.begin(), measurer.asked.end(), "바탕"), measurer.asked.end());
    EXPECT_EQ(svg.find("'바탕'"), std::string::npos);
    // A Myeongjo face still falls back to the serif fonts, and is drawn in what it was measured in.
    const std::string serif = "'Noto Serif CJK KR', 'NanumMyeongjo', serif";
    // The coordinates tie the check to one particular run, so the fallback list appearing
    // elsewhere on the page is not enough.
    EXPECT_NE(svg.find("<text x=\"113.39\" y=\"143.6\" font-family=\"" + serif + "\""),
              std::string::npos);
    // An empty list would let the loop below pass without checking anything.
    ASSERT_FALSE(measurer.fonts.empty());
    for (const auto& font : measurer.fonts) {
        EXPECT_EQ(font.find("바탕"), std::string::npos) << font;
    }
    // Font strings put size before family, so matching the end skips the style and size and
    // compares the whole family list.
    EXPECT_NE(std::find_if(measurer.fonts.begin(), measurer.fonts.end(),
                           [&](const std::string& f) { return f.ends_with("px " + serif); }),
              measurer.fonts.end());
}

// ---------------------------------------------------------------------------------------------
// Golden pages: regenerated only with LUMADOC_UPDATE_GOLDEN=1.

// Embedded images are long; the recorded pages keep their type and length only.
std::string without_image_data(std::string svg) {
    // The marker itself stays in the text, together with the media type before it; only the data
    // after it is replaced.
    const std::string marker = ";base64,";
    for (size_t at = svg.find(marker); at != std::string::npos; at = svg.find(marker, at)) {
        size_t start = at + marker.size();
        size_t end = svg.find('"', start);
        // An attribute without a closing quote ends the search and leaves the rest as it is.
        if (end == std::string::npos) {
            break;
        }
        // Data of 5000 characters becomes "<5000 characters>", so a recorded page still shows when
        // the length of an image changes, though not when its content does at equal length.
        std::string stub = "<" + std::to_string(end - start) + " characters>";
        svg.replace(start, end - start, stub);
        // Continues behind the stub. The marker is still in the string, so searching again from
        // the old position would find it forever.
        at = start + stub.size();
    }
    return svg;
}

TEST(LayoutGolden, SmallDocumentsRenderAsRecorded) {
    REQUIRE_FIXTURES();
    // The variable is tested for null first, because a std::string must not be built from a null
    // pointer. Values other than "1" leave the recorded files alone.
    const bool update = std::getenv("LUMADOC_UPDATE_GOLDEN") &&
                        std::string(std::getenv("LUMADOC_UPDATE_GOLDEN")) == "1";
    FixedMetricMeasurer measurer;
    // Header and footer, a table, pictures, shapes with a text box, tables whose rows grow and
    // which stack, footnotes, an equation, master pages.
    for (const char* file :
         {"hwp5_headerfooter.hwp", "hwpx_table_simple.hwpx", "hwp5_pictures_4.hwp",
          "hwp5_shape_rectangles.hwp", "hwp5_uncompressed_tables.hwp", "hwp5_footnote_endnote.hwp",
          "hwp5_equation_mac.hwp", "hwpx_five_sections_masterpages.hwpx"}) {
        SCOPED_TRACE(file);
        auto paged = open_paged(file, measurer);
        ASSERT_GE(paged.page_count(), 1u);
        std::string svg = without_image_data(paged.render_svg(0, measurer));
        // The source extension is kept, which gives names such as
        // "hwp5_headerfooter.hwp.page1.svg" and keeps .hwp and .hwpx samples apart.
        fs::path golden = GOLDEN / (std::string(file) + ".page1.svg");
        if (update) {
            // An update run writes the current output and compares nothing, so its passing says
            // nothing about the pages. The new files have to be read before they are kept.
            std::ofstream(golden, std::ios::binary) << svg;
            continue;
        }
        // A missing recording is a failure and is not created silently.
        ASSERT_TRUE(fs::exists(golden)) << "run with LUMADOC_UPDATE_GOLDEN=1 to record " << golden;
        std::ifstream in(golden, std::ios::binary);
        std::string expected((std::istreambuf_iterator<char>(in)), {});
        // A byte-for-byte comparison; a change in attribute order or number formatting fails it
        // just as a moved glyph does.
        EXPECT_EQ(svg, expected);
    }
}

// ---------------------------------------------------------------------------------------------
// Synthesised paragraphs. One 10 pt character shape (13.33 px; the fixed measurer makes every
// Latin character 6.67 px wide), an A4 page with 30 mm side margins.

constexpr double LEFT_PX = 8504 / 75.0;
// 1000 hundredths of a point are 10 pt; times 96 / 72 gives 13.33 px, and a Latin character takes
// half of that, 6.67 px.
constexpr double CHAR_PX = 1000 / 100.0 * 96 / 72 / 2;

// The smallest document the tests lay out: one section without paragraphs, one character shape and
// one paragraph shape. Tests change entry 0 of these lists to affect their text, or append further
// shapes and refer to them by index.
Document tiny_document(Alignment align) {
    Document d;
    // Slot 0 serves the Hangul text of these tests and slot 1 the Latin text, so both need a face.
    d.fonts[0].push_back({"함초롬바탕", ""});
    d.fonts[1].push_back({"함초롬바탕", ""});
    d.char_shapes.emplace_back();
    ParaShape ps;
    ps.alignment = align;
    d.para_shapes.push_back(ps);
    d.sections.emplace_back();
    return d;
}

// Builds a paragraph drawn in character shape 0 from its first unit on. Segment starts and
// character runs count UTF-16 units of the text. An empty segment list leaves line breaking to the
// engine.
Paragraph paragraph(const std::u16string& text, std::vector<LineSegment> segments) {
    Paragraph p;
    // The closing "\r" is part of the stored text, so even an empty paragraph holds one unit.
    p.text = text + u"\r";
    p.char_runs.push_back({0, 0});
    p.line_segments = std::move(segments);
    return p;
}

// Builds one stored line in HWPUNIT. A vertical position of 1600 means 21.33 px below the top of
// the body, and a width of 7500 means 100 px.
LineSegment segment(uint32_t start, int32_t vertical, int32_t width) {
    LineSegment s;
    s.text_start = start;
    s.vertical_pos = vertical;
    s.line_height = 1000;
    s.text_height = 1000;
    s.baseline = 850;
    // Height 1000 plus spacing 600 gives the step of 1600 by which tests place the next line.
    s.line_spacing = 600;
    s.segment_width = width;
    return s;
}

// For documents expected to fit on one page: more pages are reported as a failure, but page one is
// still returned. The document is taken by value, so callers that are done with it move it in.
std::vector<SvgText> render_first_page(Document d) {
    FixedMetricMeasurer measurer;
    auto paged = PagedDocument::build(std::move(d), measurer);
    EXPECT_EQ(paged.page_count(), 1u);
    return parse_svg(paged.render_svg(0, measurer));
}

TEST(LinePlacement, AlignmentPlacesTheRunWithinTheStoredLineWidth) {
    // Five characters at 6.67 px take 33.33 px and leave 66.67 px of the 100 px line. Right
    // alignment adds all of that to the left edge of 113.39 px, giving 180.05; centring adds half,
    // giving 146.72.
    const double natural = 5 * CHAR_PX; // "ab cd"
    struct Case {
        const char* name;
        Alignment align;
        double x;
    };
    const Case cases[] = {
        {"left", Alignment::Left, LEFT_PX},
        {"right", Alignment::Right, LEFT_PX + 100 - natural},
        {"centre", Alignment::Center, LEFT_PX + (100 - natural) / 2},
        {"justify, last line", Alignment::Justify, LEFT_PX},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Document d = tiny_document(c.align);
        d.sections[0].paragraphs.push_back(paragraph(u"ab cd", {segment(0, 0, 7500)}));
        auto texts = render_first_page(std::move(d));
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0].text, "ab cd");
        EXPECT_NEAR(texts[0].x, c.x, 0.01);
        // Set as the font sets it: nothing for the browser to adjust, so no length is written.
        EXPECT_EQ(texts[0].text_length, 0);
        EXPECT_NEAR(as_drawn(texts[0]).extent, natural, 0.01);
        // The y is a baseline: 9920 HWPUNIT of top and header margin plus 850 within the line make
        // 10770, or 143.6 px.
        EXPECT_NEAR(texts[0].y, (5668 + 4252 + 850) / 75.0, 0.01);
    }
}

TEST(LinePlacement, JustifiedLineSpreadsTheSpaceOverItsSpaces) {
    Document d = tiny_document(Alignment::Justify);
    // Two lines: "ab cd " (trailing space ignored) fills 100 px, "ef" is the last line.
    d.sections[0].paragraphs.push_back(
        paragraph(u"ab cd ef", {segment(0, 0, 7500), segment(6, 1600, 7500)}));
    auto texts = render_first_page(std::move(d));
    ASSERT_EQ(texts.size(), 2u);
    // The space at the line's end is not drawn and does not count as a gap. That leaves one gap,
    // which takes the whole 66.67 px.
    EXPECT_EQ(texts[0].text, "ab cd");
    EXPECT_NEAR(texts[0].x, LEFT_PX, 0.01);
    // The font size goes through the two-decimal CSS text, hence the looser bounds.
    EXPECT_NEAR(texts[0].word_spacing, 100 - 5 * CHAR_PX, 0.02);
    EXPECT_NEAR(texts[0].text_length, 100, 0.01);
    EXPECT_EQ(texts[0].length_adjust, ""); // spacing only
    EXPECT_NEAR(as_drawn(texts[0]).extent, 100, 0.02);
    EXPECT_EQ(texts[1].text, "ef");
    EXPECT_NEAR(as_drawn(texts[1]).extent, 2 * CHAR_PX, 0.01);
    // The lines keep their stored distance: 1600 / 75 = 21.33 px.
    EXPECT_NEAR(texts[1].y - texts[0].y, 1600 / 75.0, 0.01);
}

TEST(LinePlacement, DistributedLineSpreadsOverCharacters) {
    Document d = tiny_document(Alignment::Distribute);
    d.sections[0].paragraphs.push_back(paragraph(u"abcd", {segment(0, 0, 7500)}));
    auto texts = render_first_page(std::move(d));
    ASSERT_EQ(texts.size(), 1u);
    // Four characters take 26.67 px, so each gets a quarter of the remaining 73.33 px, or 18.33
    // px. Unlike a justified paragraph, a distributed one spreads its last line too, and this line
    // is the only one.
    const double per_char = (100 - 4 * CHAR_PX) / 4;
    EXPECT_NEAR(texts[0].letter_spacing, per_char, 0.01);
    // The last gap is the room after the line's last character, outside the run.
    EXPECT_NEAR(as_drawn(texts[0]).extent, 100 - per_char, 0.02);
    EXPECT_NEAR(as_drawn(texts[0]).glyph_scale, 1, 0.001);
}

// Justification widens the gaps between words: a run of spaces is one gap, and spaces that
// indent a line keep their width.
TEST(LinePlacement, JustificationWidensTheGapsBetweenWords) {
    struct Case {
        const char* name;
        std::u16string text;
        uint32_t second_line;   // where the next line starts, so that this one is justified
        uint32_t bold_from;     // a second run from here (same widths), or 0
        const char* visible;    // characters whose places are checked
        std::vector<double> at; // their x from the line's left edge
    };
    // Line width is 100 px and c is 6.67 px in the sums below. "ab  cd ef" is nine characters, 60
    // px, and leaves 40 px for two gaps. So "c" starts at 4 * 6.67 + 20 = 46.67 and "e" at 7 *
    // 6.67 + 40 = 86.67.
    const double c = CHAR_PX;
    // In the indented case the first two spaces keep 13.33 px and the gap after "ab" takes all
    // 53.33 px. In the last case the space opens the second run, where the browser adds no word
    // spacing, so the engine has to place the text itself for "c" to land at 86.67.
    const Case cases[] = {
        {"one space", u"ab cd ef", 6, 0, "ac", {0, 3 * c + (100 - 5 * c)}},
        {"a run of spaces",
         u"ab  cd ef gh",
         10,
         0,
         "ace",
         {0, 4 * c + (100 - 9 * c) / 2, 7 * c + (100 - 9 * c)}},
        {"indented", u"  ab cd ef", 8, 0, "ac", {2 * c, 5 * c + (100 - 7 * c)}},
        {"gap at a change of shape", u"ab cd ef", 6, 2, "ac", {0, 3 * c + (100 - 5 * c)}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Document d = tiny_document(Alignment::Justify);
        // The fixed metrics ignore weight, so bold splits the line into two runs without changing
        // a width.
        CharShape bold;
        bold.bold = true;
        d.char_shapes.push_back(bold);
        Paragraph p = paragraph(k.text, {segment(0, 0, 7500), segment(k.second_line, 1600, 7500)});
        if (k.bold_from > 0) {
            p.char_runs.push_back({k.bold_from, 1});
        }
        d.sections[0].paragraphs.push_back(p);
        auto texts = render_first_page(std::move(d));
        // Maps each character to its first place on the line. The checked characters have to be
        // unique there, because emplace keeps the earlier entry.
        std::map<char16_t, double> placed;
        double line_end = 0;
        for (const auto& t : texts) {
            // Runs of one line share a baseline, so another y means the second line, which is not
            // justified.
            if (t.y != texts[0].y) {
                continue;
            }
            DrawnRun run = as_drawn(t);
            EXPECT_NEAR(run.glyph_scale, 1, 0.001);
            std::u16string units = utf8_to_utf16(t.text);
            for (size_t i = 0; i < units.size(); ++i) {
                placed.emplace(units[i], t.x + run.starts[i] - LEFT_PX);
            }
            line_end = std::max(line_end, t.x + run.extent - LEFT_PX);
        }
        std::u16string visible = utf8_to_utf16(k.visible);
        for (size_t i = 0; i < visible.size(); ++i) {
            // operator[] would insert 0 for a character that was not drawn, and "a" at 0 would
            // then pass by mistake.
            ASSERT_TRUE(placed.count(visible[i]));
            EXPECT_NEAR(placed[visible[i]], k.at[i], 0.02) << static_cast<char>(visible[i]);
        }
        // The justified line has to end exactly at its stored width, wherever its runs are split.
        EXPECT_NEAR(line_end, 100, 0.02);
    }
}

// Character spacing, justification and distribution move glyphs apart; only the width ratio and a
// line too narrow for its text change the glyphs themselves.
TEST(LinePlacement, SpacingIsNeverDrawnAsStretchedGlyphs) {
    // The font size in pixels, 13.33; full-width characters are this wide and Latin ones half as
    // wide.
    const double size = 1000 / 100.0 * 96 / 72;
    struct Case {
        const char* name;
        std::u16string text;
        Alignment align;
        int ratio;          // width ratio of both slots, percent
        int spacing;        // character spacing of both slots, percent of the font size
        int32_t line;       // HWPUNIT
        double glyph_scale; // as the browser will draw the glyphs
        double spacing_px;  // drawn gap after each character
        double advance;     // to where the next run would start
    };
    // Last case traced: four characters of 6.67 px, each with a 6.67 px gap, need 53.33 px but the
    // line has 20. The scale is 20 / 53.33 = 0.375, and the gap shrinks with it to 2.5 px. In the
    // distributed case "ab" at 150 % takes 20 px, and each character gets 40 px of the rest.
    const Case cases[] = {
        {"one character, wide spacing", u"가", Alignment::Left, 100, 50, 7500, 1, size / 2,
         size * 1.5},
        {"one Latin character, wide spacing", u"a", Alignment::Left, 100, 50, 7500, 1, size / 2,
         CHAR_PX + size / 2},
        {"one narrow character, wide spacing", u"가", Alignment::Left, 80, 50, 7500, 0.8, size / 2,
         size * 0.8 + size / 2},
        {"two characters, wide spacing", u"가나", Alignment::Left, 100, 50, 7500, 1, size / 2,
         2 * size * 1.5},
        {"narrow and spaced", u"가나다", Alignment::Left, 50, 20, 7500, 0.5, size / 5,
         3 * (size / 2 + size / 5)},
        {"condensed", u"abcd", Alignment::Left, 100, -10, 7500, 1, -size / 10,
         4 * (CHAR_PX - size / 10)},
        {"wide, distributed", u"ab", Alignment::Distribute, 150, 0, 7500, 1.5,
         (100 - 2 * CHAR_PX * 1.5) / 2, 100},
        {"too wide for its line", u"abcdefghij", Alignment::Left, 100, 0, 1500, 20 / (10 * CHAR_PX),
         0, 20},
        {"too wide, spaced", u"abcd", Alignment::Justify, 100, 50, 1500,
         20 / (4 * (CHAR_PX + size / 2)), size / 2 * 20 / (4 * (CHAR_PX + size / 2)), 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Document d = tiny_document(c.align);
        // The cases mix Hangul and Latin text, which read different slots, so both are set.
        for (size_t slot : {0, 1}) {
            d.char_shapes[0].width_ratio[slot] = static_cast<uint8_t>(c.ratio);
            d.char_shapes[0].spacing[slot] = static_cast<int8_t>(c.spacing);
        }
        d.sections[0].paragraphs.push_back(paragraph(c.text, {segment(0, 0, c.line)}));
        auto texts = render_first_page(std::move(d));
        ASSERT_EQ(texts.size(), 1u);
        DrawnRun drawn = as_drawn(texts[0]);
        EXPECT_NEAR(drawn.glyph_scale, c.glyph_scale, 0.002);
        // The browser scales letter spacing together with the glyphs, so the attribute holds the
        // gap before scaling. The distributed case needs 40 px drawn at scale 1.5 and therefore
        // 26.67 in the attribute.
        EXPECT_NEAR(texts[0].letter_spacing * drawn.glyph_scale, c.spacing_px, 0.02);
        // extent stops at the last glyph's end, while the next run would start after that glyph's
        // gap as well.
        EXPECT_NEAR(drawn.extent + c.spacing_px, c.advance, 0.03);
        // A length is written only where the browser would otherwise go astray.
        EXPECT_EQ(texts[0].length_adjust == "spacingAndGlyphs", c.glyph_scale != 1);
        // Letter spacing cannot show inside a run of one character, so there is no length to
        // state.
        if (c.text.size() == 1 && c.glyph_scale == 1) {
            EXPECT_EQ(texts[0].text_length, 0);
        }
    }
}

TEST(LinePlacement, WiderTextIsShrunkIntoTheLineInsteadOfOverflowing) {
    // Once shrunk, the text is as wide as its line, so no room is left to distribute and each
    // alignment starts at the left edge.
    for (Alignment align : {Alignment::Left, Alignment::Right, Alignment::Center,
                            Alignment::Justify, Alignment::Distribute}) {
        SCOPED_TRACE(static_cast<int>(align));
        Document d = tiny_document(align);
        // 10 characters need 66.7 px; the file gives the line 20 px.
        d.sections[0].paragraphs.push_back(paragraph(u"abcdefghij", {segment(0, 0, 1500)}));
        auto texts = render_first_page(std::move(d));
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_NEAR(texts[0].x, LEFT_PX, 0.01);
        // The stored 1500 HWPUNIT are 20 px, less than a third of the natural width.
        EXPECT_NEAR(texts[0].text_length, 20, 0.01);
        EXPECT_EQ(texts[0].length_adjust, "spacingAndGlyphs");
    }
}

TEST(LinePlacement, RunsOfDifferentShapesFollowEachOther) {
    Document d = tiny_document(Alignment::Left);
    CharShape big;
    // 2000 is 20 pt, or 26.67 px: Latin characters become 13.33 px wide, twice CHAR_PX, and 15 %
    // spacing makes 4 px.
    big.base_size = 2000;
    big.spacing[1] = 15; // 4 px after each character
    d.char_shapes.push_back(big);
    Paragraph p = paragraph(u"abXYcd", {segment(0, 0, 20000)});
    // Each entry names the unit where a shape begins, in rising order; the second one returns to
    // shape 0 at "c".
    p.char_runs.push_back({2, 1});
    p.char_runs.push_back({4, 0});
    d.sections[0].paragraphs.push_back(p);
    auto texts = render_first_page(std::move(d));
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0].text, "ab");
    EXPECT_EQ(texts[1].text, "XY");
    EXPECT_EQ(texts[2].text, "cd");
    EXPECT_NEAR(texts[1].x, texts[0].x + 2 * CHAR_PX, 0.01);
    // Inside "XY" there is one gap of 4 px, giving 30.67 px. The start of "cd" below counts both
    // gaps, 34.67 px after the start of "XY".
    EXPECT_NEAR(as_drawn(texts[1]).extent, 4 * CHAR_PX + 4, 0.03);
    EXPECT_NEAR(texts[2].x, texts[1].x + 4 * CHAR_PX + 2 * 4, 0.03);
}

TEST(LinePlacement, PrivateUseCharactersAreDrawnAsWhatTheyStandForOrAsABox) {
    struct Case {
        std::u16string text;
        const char* extracted;
        const char* drawn;
    };
    // U+F09E has a known meaning and becomes a middle dot in both outputs. The others stay as they
    // are in extracted text and become a box when drawn. U+E000 and U+F8FF are the two ends of the
    // private-use range.
    const Case cases[] = {
        {u"성희롱\uF09E성폭력", "성희롱\u00B7성폭력\n", "성희롱\u00B7성폭력"},
        {u"\uF06D 용역명", "\uF06D 용역명\n", "\u25A1 용역명"},
        {u"a\uE000\uF8FFb", "a\uE000\uF8FFb\n", "a\u25A1\u25A1b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.drawn);
        Document d = tiny_document(Alignment::Left);
        d.sections[0].paragraphs.push_back(paragraph(c.text, {segment(0, 0, 40000)}));
        // Extraction comes first, because the document is moved away for rendering below.
        EXPECT_EQ(extract_text(d), c.extracted);
        std::string joined;
        for (const auto& t : render_first_page(std::move(d))) {
            joined += t.text;
        }
        EXPECT_EQ(joined, c.drawn);
    }
}

TEST(LinePlacement, MarkupCharactersAreEscaped) {
    Document d = tiny_document(Alignment::Left);
    d.sections[0].paragraphs.push_back(
        paragraph(u"a<b>&\"c\" \uFFFF\U0001F600", {segment(0, 0, 40000)}));
    std::string joined;
    for (const auto& t : render_first_page(std::move(d))) {
        joined += t.text;
    }
    // The parser has undone the escapes, so the original characters are expected back. U+FFFF is
    // missing because XML 1.0 does not allow it, while the character stored as a surrogate pair
    // survives whole.
    EXPECT_EQ(joined, "a<b>&\"c\" \U0001F600");
}

TEST(Pagination, DroppingVerticalPositionStartsANewPageOrColumn) {
    Document d = tiny_document(Alignment::Left);
    d.sections[0].paragraphs.push_back(paragraph(u"one", {segment(0, 0, 7500)}));
    d.sections[0].paragraphs.push_back(paragraph(u"two", {segment(0, 1600, 7500)}));
    // This line goes back from 1600 to 0, which can only mean that it starts at the top of
    // something new.
    d.sections[0].paragraphs.push_back(paragraph(u"three", {segment(0, 0, 7500)}));
    {
        FixedMetricMeasurer measurer;
        // The document is passed without std::move, because it is changed and laid out again
        // below.
        auto paged = PagedDocument::build(d, measurer);
        EXPECT_EQ(paged.page_count(), 2u);
    }
    // With two columns, the drop moves to the second column of the same page.
    Control columns;
    columns.kind = ControlKind::ColumnDef;
    columns.columns.count = 2;
    columns.columns.gap = 0;
    // The column layout is given twice, as a control in the first paragraph and in the section
    // itself.
    d.sections[0].paragraphs[0].controls.push_back(columns);
    d.sections[0].columns.count = 2;
    FixedMetricMeasurer measurer;
    auto paged = PagedDocument::build(std::move(d), measurer);
    ASSERT_EQ(paged.page_count(), 1u);
    auto texts = parse_svg(paged.render_svg(0, measurer));
    ASSERT_EQ(texts.size(), 3u);
    // 59528 minus two margins of 8504 leaves 42520 HWPUNIT, or 566.93 px. With no gap each column
    // is 283.47 px wide.
    double column_px = (59528 - 2 * 8504) / 75.0 / 2;
    EXPECT_NEAR(texts[2].x, LEFT_PX + column_px, 0.01);
    EXPECT_NEAR(texts[2].y, texts[0].y, 0.01);
}

TEST(Pagination, ParagraphsWithoutLineLayoutAreBrokenToTheColumnWidth) {
    // 200 words of five characters need about 6667 px, which is nearly twelve lines of 566.93 px.
    // With no stored lines, the breaks have to come from the measurer.
    Document d = tiny_document(Alignment::Left);
    std::u16string words;
    for (int i = 0; i < 200; ++i) {
        words += u"word ";
    }
    d.sections[0].paragraphs.push_back(paragraph(words, {}));
    FixedMetricMeasurer measurer;
    auto paged = PagedDocument::build(std::move(d), measurer);
    ASSERT_EQ(paged.page_count(), 1u);
    auto texts = parse_svg(paged.render_svg(0, measurer));
    double column_px = (59528 - 2 * 8504) / 75.0;
    ASSERT_GT(texts.size(), 5u);
    std::string joined;
    for (size_t i = 0; i < texts.size(); ++i) {
        // A text_length of 0 means the line is drawn at its natural width, so this bound concerns
        // lines that carry a length.
        EXPECT_LE(texts[i].text_length, column_px + 0.01);
        EXPECT_NEAR(texts[i].x, LEFT_PX, 0.01);
        if (i > 0) {
            EXPECT_GT(texts[i].y, texts[i - 1].y);
        }
        joined += texts[i].text;
    }
    // 200 words of four letters: no letter may be lost or drawn twice where a line is broken.
    EXPECT_EQ(without_space(joined).size(), 800u);
}

TEST(Pagination, HostileLineLayoutsDoNotCrash) {
    Document d = tiny_document(Alignment::Justify);
    // The text has four units with its closing "\r", so a start of 5000 lies far outside it.
    LineSegment past_end = segment(5000, 0, 7500);
    LineSegment negative = segment(0, -2000000000, -5);
    // Adding two of these values exceeds the 32-bit signed range, which exposes arithmetic done in
    // too narrow a type.
    negative.line_height = 2000000000;
    negative.baseline = 2000000000;
    LineSegment backwards = segment(3, 400, 7500);
    // The starts run 5000, 0, 3 and so are not in rising order; a line's end taken from the next
    // line's start can come before its own.
    d.sections[0].paragraphs.push_back(paragraph(u"abc", {past_end, negative, backwards}));
    // A table whose cells claim spans far past its size and negative margins.
    Paragraph anchor = paragraph(u"", {segment(0, 100, 7500)});
    Control table;
    table.kind = ControlKind::Table;
    // 4000000000 fits an unsigned 32-bit value but turns negative in a signed one.
    table.placement.width = 4000000000u;
    for (uint16_t i = 0; i < 3; ++i) {
        TableCell cell;
        // Column 60000 plus a span of 65535 passes the 16-bit limit. A table sized by its largest
        // claimed column would also need far more room than three cells justify.
        cell.col = static_cast<uint16_t>(60000 + i);
        cell.row = i;
        cell.col_span = 65535;
        cell.row_span = 65535;
        cell.width = 4000000000u;
        cell.height = 4000000000u;
        cell.margins = {-32768, -32768, -32768, -32768};
        cell.paragraphs.push_back(paragraph(u"cell", {segment(0, 0, 1000)}));
        table.table.cells.push_back(cell);
    }
    anchor.controls.push_back(table);
    d.sections[0].paragraphs.push_back(anchor);
    // Many pages' worth of vertical drops.
    for (int i = 0; i < 500; ++i) {
        // The position alternates between 1000 and 0, so each odd paragraph is a drop that asks
        // for a new page.
        d.sections[0].paragraphs.push_back(paragraph(u"x", {segment(0, 1000 - i % 2 * 1000, 10)}));
    }
    FixedMetricMeasurer measurer;
    auto paged = PagedDocument::build(std::move(d), measurer);
    ASSERT_GT(paged.page_count(), 0u);
    for (size_t i = 0; i < paged.page_count(); ++i) {
        // The result is not used; parse_svg itself fails the test when a page is not well formed.
        parse_svg(paged.render_svg(i, measurer));
    }
    // An index one past the last page gives an empty string.
    EXPECT_TRUE(paged.render_svg(paged.page_count(), measurer).empty());
}

TEST(LinePlacement, NumberedAndBulletedParagraphsShowTheirHeads) {
    Document d = tiny_document(Alignment::Left);
    Numbering n;
    // "^1" and "^2" stand for the current numbers of the first and second level, so the second
    // format shows both, as in "1.가)".
    n.levels.push_back({u"^1.", 0, 1, 50});
    n.levels.push_back({u"^1.^2)", 8, 1, 50}); // second level in Hangul syllables
    d.numberings.push_back(n);
    d.bullets.push_back({u'-', 50});
    // Adds a paragraph shape and returns its index. It changes d through a reference, so it has to
    // be called before d is moved.
    auto shape = [&](uint8_t kind, uint8_t level) {
        ParaShape ps;
        ps.alignment = Alignment::Left;
        ps.heading_kind = kind;
        ps.heading_level = level;
        // Counts from 1. For heading kind 2 it selects the numbering, and for kind 3 the bullet.
        ps.numbering_id = 1;
        d.para_shapes.push_back(ps);
        return static_cast<uint16_t>(d.para_shapes.size() - 1);
    };
    const uint16_t l0 = shape(2, 0);
    const uint16_t l1 = shape(2, 1);
    const uint16_t bullet = shape(3, 0);
    // The expected heads show the counting rule: the second level goes on from 가 to 나, and starts
    // again at 가 once the first level reaches 2.
    const std::pair<uint16_t, const char*> paragraphs[] = {
        {l0, "1."}, {l1, "1.가)"}, {l1, "1.나)"}, {l0, "2."}, {l1, "2.가)"}, {bullet, "-"}};
    int32_t vp = 0;
    for (const auto& [id, head] : paragraphs) {
        Paragraph p = paragraph(u"text", {segment(0, vp, 30000)});
        p.para_shape_id = id;
        d.sections[0].paragraphs.push_back(p);
        vp += 1600;
    }
    FixedMetricMeasurer measurer;
    auto paged = PagedDocument::build(std::move(d), measurer);
    auto texts = parse_svg(paged.render_svg(0, measurer));
    ASSERT_EQ(texts.size(), 12u);
    for (size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        // Each paragraph gives two texts, the head and then its body, so heads have even indices
        // and bodies odd ones.
        const SvgText& head = texts[2 * i];
        const SvgText& body = texts[2 * i + 1];
        EXPECT_EQ(head.text, paragraphs[i].second);
        EXPECT_NEAR(head.x, LEFT_PX, 0.01);
        // The text follows the head and a gap of half the font size.
        EXPECT_GT(body.x, head.x + 6.6 + 6.6);
        EXPECT_EQ(body.text, "text");
    }
}

TEST(LinePlacement, TabLeadersFillTheTabsGap) {
    // leader unit, expected stroke
    const std::pair<char16_t, const char*> cases[] = {
        {3, "stroke-dasharray=\"1 2\""}, {1, "stroke-width=\"0.5\"/>"}, {0, nullptr}};
    for (const auto& [leader, expect] : cases) {
        SCOPED_TRACE(int(leader));
        Document d = tiny_document(Alignment::Left);
        // A tab takes eight units of the text: it opens and closes with 9, the second unit holds
        // its width, and the low byte of the fourth selects the leader. The "b" is therefore unit
        // 9.
        std::u16string tab = {9, 15000, 0, static_cast<char16_t>(0x0200 | leader), 0, 0, 0, 9};
        d.sections[0].paragraphs.push_back(paragraph(u"a" + tab + u"b", {segment(0, 0, 30000)}));
        FixedMetricMeasurer measurer;
        auto paged = PagedDocument::build(std::move(d), measurer);
        std::string svg = paged.render_svg(0, measurer);
        if (!expect) {
            EXPECT_EQ(svg.find("<line"), std::string::npos) << svg;
            continue;
        }
        size_t line = svg.find("<line");
        ASSERT_NE(line, std::string::npos) << svg;
        // Searching from the line element on keeps an earlier match elsewhere in the page from
        // counting.
        EXPECT_NE(svg.find(expect, line), std::string::npos) << svg;
        // "b" follows "a" and the tab's stored 15000 HWPUNIT (200 px).
        auto texts = parse_svg(svg);
        ASSERT_EQ(texts.size(), 2u);
        EXPECT_NEAR(texts[1].x - texts[0].x, CHAR_PX + 200, 0.01);
    }
}

TEST(LinePlacement, ParagraphBordersFrameTheirLines) {
    // fill colour, border type, whether a frame is drawn
    const std::tuple<uint32_t, uint8_t, bool> cases[] = {
        {NO_COLOR, 1, true}, {0xDDEEFF, 0, true}, {0xFFFFFF, 0, false}, {NO_COLOR, 0, false}};
    // A plain white fill without borders draws no frame, like no fill at all. The case is still
    // searched for as a rectangle, because its colour is not NO_COLOR.
    for (const auto& [fill, border, drawn] : cases) {
        Document d = tiny_document(Alignment::Left);
        BorderFill bf;
        bf.fill_color = fill;
        for (auto& b : bf.borders) {
            b.type = border;
        }
        d.border_fills.push_back(bf);
        // Border fill ids count from 1, so this names the entry just added at index 0.
        d.para_shapes[0].border_fill_id = 1;
        // 150 HWPUNIT are 2 px at the sides and 75 are 1 px above and below. The frame starts at
        // 113.39 - 2 = 111.39 and is 566.93 + 4 = 570.93 px wide. Its height is 2600 / 75 + 2 =
        // 36.67 px.
        d.para_shapes[0].border_offsets = {150, 150, 75, 75};
        d.sections[0].paragraphs.push_back(
            paragraph(u"ab cd", {segment(0, 0, 42520), segment(3, 1600, 42520)}));
        FixedMetricMeasurer measurer;
        auto paged = PagedDocument::build(std::move(d), measurer);
        std::string svg = paged.render_svg(0, measurer);
        // Around both lines: from 2 px left of the body to 2 px right of it, 1 px above the
        // first line to 1 px below the second (1600 + 1000 HWPUNIT down).
        const char* frame = fill != NO_COLOR
                                ? "<rect x=\"111.39\" y=\"131.27\" width=\"570.93\" height=\"36.67\""
                                : "<line x1=\"111.39\" y1=\"131.27\" x2=\"111.39\" y2=\"167.93\"";
        EXPECT_EQ(svg.find(frame) != std::string::npos, drawn) << svg;
    }
}

TEST(Pagination, PageBordersFrameEveryPage) {
    for (bool from_paper : {true, false}) {
        SCOPED_TRACE(from_paper);
        Document d = tiny_document(Alignment::Left);
        BorderFill bf;
        for (auto& b : bf.borders) {
            b.type = 1;
        }
        d.border_fills.push_back(bf);
        // Selects border fill 1, then whether distances are taken from the paper or from the body,
        // then the distances: 750 is 10 px at the sides, 1500 is 20 px above and below. From the
        // paper they point inwards, from the body outwards.
        d.sections[0].page_borders[size_t(PageApply::Both)] = {1, from_paper, {750, 750, 1500, 1500}};
        d.sections[0].paragraphs.push_back(paragraph(u"a", {segment(0, 0, 7500)}));
        FixedMetricMeasurer measurer;
        auto paged = PagedDocument::build(std::move(d), measurer);
        std::string svg = paged.render_svg(0, measurer);
        // The left edge: 10 px in from the paper, or 10 px out from the body (113.39 px in),
        // from 20 px below the top of the paper or 20 px above the body (132.27 px down).
        const char* left = from_paper ? "<line x1=\"10\" y1=\"20\" x2=\"10\""
                                      : "<line x1=\"103.39\" y1=\"112.27\" x2=\"103.39\"";
        EXPECT_NE(svg.find(left), std::string::npos) << svg;
        // Under everything: before the text.
        EXPECT_LT(svg.find(left), svg.find("<text"));
    }
}

TEST(Pagination, CaptionsSitOnTheSideTheyName) {
    // side, expected x and baseline of the caption (px); the object is 150 x 75 px at (100, 200)
    // and the gap 10 px; the caption line's baseline is 850 HWPUNIT below its top.
    const std::tuple<uint8_t, double, double> cases[] = {
        {3, 100, 200 + 75 + 10 + 850 / 75.0},
        {2, 100, 200 - 10 - 1000 / 75.0 + 850 / 75.0},
        {1, 100 + 150 + 10, 200 + 850 / 75.0},
        {0, 100 - 10 - 40, 200 + 850 / 75.0},
    };
    // Worked through: below the object the baseline is 200 + 75 + 10 + 11.33 = 296.33. Above it
    // the 13.33 px caption line ends 10 px before the object, so the baseline is 188. A left
    // caption starts its own width and the gap before the object, at 50.
    for (const auto& [side, x, y] : cases) {
        SCOPED_TRACE(int(side));
        Document d = tiny_document(Alignment::Left);
        // The anchor has no visible text, so the caption is the one text expected on the page.
        Paragraph anchor = paragraph(u"", {segment(0, 0, 7500)});
        Control picture;
        picture.kind = ControlKind::Picture;
        picture.shape.type = ShapeType::Picture;
        picture.placement.width = 150 * 75;
        picture.placement.height = 75 * 75;
        // Both offsets count from the corner of the paper here: the expected x is 100 and not 100
        // plus the margin.
        picture.placement.horz_offset = 100 * 75;
        picture.placement.vert_offset = 200 * 75;
        picture.caption_side = side;
        picture.caption_gap = 750;
        picture.caption_width = 3000;
        picture.paragraphs.push_back(paragraph(u"cap", {segment(0, 0, 3000)}));
        anchor.controls.push_back(picture);
        d.sections[0].paragraphs.push_back(anchor);
        FixedMetricMeasurer measurer;
        auto paged = PagedDocument::build(std::move(d), measurer);
        auto texts = parse_svg(paged.render_svg(0, measurer));
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0].text, "cap");
        EXPECT_NEAR(texts[0].x, x, 0.01);
        EXPECT_NEAR(texts[0].y, y, 0.01);
    }
}

TEST(LinePlacement, OutlinedAndShadowedTextStaysText) {
    Document d = tiny_document(Alignment::Left);
    d.char_shapes[0].outline = true;
    d.char_shapes[0].shadow = true;
    d.char_shapes[0].shadow_color = 0x808080;
    d.char_shapes[0].text_color = 0xFF0000;
    d.sections[0].paragraphs.push_back(paragraph(u"ab", {segment(0, 0, 7500)}));
    FixedMetricMeasurer measurer;
    auto paged = PagedDocument::build(std::move(d), measurer);
    std::string svg = paged.render_svg(0, measurer);
    auto texts = parse_svg(svg);
    // The same letters are drawn twice. Later elements cover earlier ones, so the shadow has to
    // come first in the list.
    ASSERT_EQ(texts.size(), 2u);
    // The shadow first, 10 % of the 13.33 px size right and down; then hollow red letters.
    EXPECT_NEAR(texts[0].x - texts[1].x, 1.33, 0.01);
    EXPECT_NEAR(texts[0].y - texts[1].y, 1.33, 0.01);
    EXPECT_NE(svg.find("fill=\"#808080\""), std::string::npos) << svg;
    // Hollow letters have no fill, so the text colour has to appear as the stroke.
    EXPECT_NE(svg.find("fill=\"none\" stroke=\"#ff0000\""), std::string::npos) << svg;
}

TEST(LinePlacement, ShadedCharactersGetABandBehindThem) {
    for (uint32_t shade : {0xFFFF00u, NO_COLOR}) {
        Document d = tiny_document(Alignment::Left);
        d.char_shapes[0].shade_color = shade;
        d.sections[0].paragraphs.push_back(paragraph(u"ab", {segment(0, 0, 7500)}));
        FixedMetricMeasurer measurer;
        auto paged = PagedDocument::build(std::move(d), measurer);
        std::string svg = paged.render_svg(0, measurer);
        // The closing "/>" belongs to an element without content, so this matches the band and not
        // a text filled with the same colour.
        size_t band = svg.find("fill=\"#ffff00\"/>");
        if (shade == NO_COLOR) {
            EXPECT_EQ(band, std::string::npos) << svg;
            continue;
        }
        ASSERT_NE(band, std::string::npos) << svg;
        // Under the text: written first, as wide as the run (two 6.67 px characters).
        EXPECT_LT(band, svg.find(">ab</text>"));
        // Searches backwards from the fill, because the width stands earlier in the same tag.
        EXPECT_NE(svg.rfind("width=\"13.33\"", band), std::string::npos) << svg;
    }
}

// A table of one header row and 119 rows stored 282 HWPUNIT high but holding a 1000-high line:
// rows grow to their text, the table runs over three pages, and the header row starts each.
TEST(Pagination, TableRowsGrowToTheirTextAndHeaderRowsRepeat) {
    Document d = tiny_document(Alignment::Left);
    Paragraph anchor = paragraph(u"", {segment(0, 0, 7500)});
    Control table;
    table.kind = ControlKind::Table;
    table.placement.treat_as_char = true;
    table.table.repeat_header = true;
    for (uint16_t row = 0; row < 120; ++row) {
        TableCell cell;
        cell.row = row;
        cell.width = 20000;
        // 282 is just the two margins of 141 and leaves no room for text. With the 1000-high line
        // each row needs 1282, so 120 rows take 153840 HWPUNIT, about 2051 px, against a page of
        // 1122.5 px.
        cell.height = 282;
        cell.margins = {141, 141, 141, 141};
        // Marks the first row as a header; together with repeat_header this is what brings it back
        // on the later pages.
        cell.header = row == 0;
        std::u16string text = row == 0 ? u"head" : u"r" + std::u16string(1, u'0' + row % 10);
        cell.paragraphs.push_back(paragraph(text, {segment(0, 0, 19000)}));
        table.table.cells.push_back(cell);
    }
    anchor.controls.push_back(table);
    d.sections[0].paragraphs.push_back(anchor);
    FixedMetricMeasurer measurer;
    auto paged = PagedDocument::build(std::move(d), measurer);
    ASSERT_EQ(paged.page_count(), 3u);
    const double body_top = (5668 + 4252) / 75.0;
    for (size_t page = 0; page < 3; ++page) {
        SCOPED_TRACE("page " + std::to_string(page + 1));
        auto texts = parse_svg(paged.render_svg(page, measurer));
        ASSERT_GT(texts.size(), 10u);
        // Drawing order need not run from top to bottom, so the texts are sorted by baseline;
        // texts[0] is then the topmost.
        std::sort(texts.begin(), texts.end(),
                  [](const SvgText& a, const SvgText& b) { return a.y < b.y; });
        // The header first, right below the top of the body; each row 1282 high.
        EXPECT_EQ(texts[0].text, "head");
        // The baseline lies 141 of cell margin plus 850 of line below the body's top: 132.27 +
        // 13.21 = 145.48 px, on continuation pages as well.
        EXPECT_NEAR(texts[0].y, body_top + (141 + 850) / 75.0, 0.01);
        EXPECT_NEAR(texts[1].y - texts[0].y, 1282 / 75.0, 0.01);
    }
}

TEST(Fonts, FaceNamesMapToInstalledKoreanFamilies) {
    struct Case {
        const char* face;
        const char* family;
    };
    // Names containing 바탕 get the serif fallbacks and the others here the sans-serif ones. In the
    // last case quotes and angle brackets are dropped, as they could end the quoted name or break
    // the markup.
    const Case cases[] = {
        {"함초롬바탕", "'함초롬바탕', 'Noto Serif CJK KR', 'NanumMyeongjo', serif"},
        {"바탕", "'바탕', 'Noto Serif CJK KR', 'NanumMyeongjo', serif"},
        {"함초롬돋움", "'함초롬돋움', 'Noto Sans CJK KR', 'NanumGothic', sans-serif"},
        {"맑은 고딕", "'맑은 고딕', 'Noto Sans CJK KR', 'NanumGothic', sans-serif"},
        {"굴림", "'굴림', 'Noto Sans CJK KR', 'NanumGothic', sans-serif"},
        {"a'b\"<c>", "'abc', 'Noto Sans CJK KR', 'NanumGothic', sans-serif"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.face);
        Document d = tiny_document(Alignment::Left);
        // The text is Hangul, so the face in slot 0 is the one that gets drawn.
        d.fonts[0][0].name = c.face;
        d.sections[0].paragraphs.push_back(paragraph(u"가나", {segment(0, 0, 7500)}));
        FixedMetricMeasurer measurer;
        auto paged = PagedDocument::build(std::move(d), measurer);
        std::string svg = paged.render_svg(0, measurer);
        auto x = XmlDocument::parse(svg);
        ASSERT_TRUE(x);
        // The lookup goes by namespace, so it also fails when the page does not declare the SVG
        // namespace.
        uint32_t text = x->child(x->root(), "http://www.w3.org/2000/svg", "text");
        ASSERT_NE(text, XmlDocument::NONE);
        EXPECT_EQ(x->attribute_or(text, "font-family", ""), c.family);
    }
}

TEST(Measurer, FixedMetricCountsFullWidthCharactersAsOneEm) {
    FixedMetricMeasurer m;
    // Latin characters count half an em: two at 20 px make 20. The size is found although a weight
    // stands before it.
    EXPECT_DOUBLE_EQ(m.measure("bold 20px 'A', serif", "ab"), 20);
    EXPECT_DOUBLE_EQ(m.measure("italic 13.5px serif", "가나"), 27);
    // One full em and one half: 10 + 5.
    EXPECT_DOUBLE_EQ(m.measure("10px serif", "漢a"), 15);
    // A font string without a pixel size reads as 0.
    EXPECT_DOUBLE_EQ(css_font_size_px("serif"), 0);
}

} // namespace
} // namespace lumadoc::engine
