#pragma once

// Pages as pagination leaves them: every line placed on its page in HWPUNIT page coordinates,
// with the text range it shows; table cells as boxes. Measuring glyphs and writing SVG come later,
// per page.

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "lumadoc/engine/document.hpp"
#include "lumadoc/engine/result.hpp"
#include "lumadoc/engine/text_measurer.hpp"

namespace lumadoc::engine {

// A paragraph's number or bullet, drawn before the text of its first line.
struct ParagraphHead {
    std::u16string text;
    int32_t gap_percent = 50; // space before the text, percent of the font size
};

struct LineBox {
    const Paragraph* paragraph = nullptr;
    uint32_t start = 0; // code-unit range of the paragraph text shown on this line
    uint32_t end = 0;
    int32_t x = 0; // the line's box as the file gives it
    int32_t width = 0;
    int32_t top = 0;
    int32_t baseline = 0; // absolute y of the baseline
    bool last_of_paragraph = false;
    bool in_header_footer = false; // auto numbers there show the page number
    const ParagraphHead* head = nullptr; // first lines of numbered or bulleted paragraphs
};

struct CellBox {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    uint16_t border_fill_id = 0;
    bool paragraph = false; // a paragraph's border: a white fill is left out, it would only hide
};

// A picture, drawing object or equation placed on a page: the box its placement gives, in
// HWPUNIT page coordinates. Shapes draw themselves inside it through their transforms.
struct ObjectBox {
    const Control* control = nullptr;
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    bool behind_text = false;
    bool inline_object = false; // treated as a character: the line's own layout places it
};

// A straight rule drawn by layout itself: note separators.
struct RuleBox {
    int32_t x1 = 0;
    int32_t y1 = 0;
    int32_t x2 = 0;
    int32_t y2 = 0;
    int32_t width = 33;
    uint32_t color = 0;
    uint8_t style = 1;
};

// Text made by layout rather than taken from a paragraph: positioned page numbers.
struct LooseText {
    std::u16string text;
    int32_t x = 0;        // the anchor point, HWPUNIT
    int32_t baseline = 0;
    uint8_t anchor = 0;   // 0 start, 1 middle, 2 end
};

struct PageLayout {
    int32_t width = 0; // paper as shown, HWPUNIT
    int32_t height = 0;
    uint32_t number = 1; // page number as printed
    std::vector<ObjectBox> objects; // in the order they are drawn
    std::vector<CellBox> cells;
    std::vector<RuleBox> rules;
    std::vector<LineBox> lines;
    std::vector<LooseText> texts;
};

struct Pagination {
    std::vector<PageLayout> pages;
    // Line layouts computed for paragraphs that had none; lines keep pointers to paragraphs only.
    std::deque<std::vector<LineSegment>> synthesized;
    // Numbers and bullets of paragraphs, counted in reading order.
    std::unordered_map<const Paragraph*, ParagraphHead> heads;
    // Set when layout stopped at one of the engine's caps (pages, placed lines and cells); the
    // pages are then dropped.
    std::optional<Error> error;
};

Pagination paginate(const Document& document, TextMeasurer& measurer);

// Line segments computed for a paragraph without stored ones: greedy breaks at spaces and between
// full-width characters, line height from the largest font on the line.
std::vector<LineSegment> synthesize_line_segments(const Document& document, const Paragraph& p,
                                                  int32_t width, int32_t first_vertical_pos,
                                                  TextMeasurer& measurer);

} // namespace lumadoc::engine
