#pragma once

// The text of one line cut into pieces that share a character shape and a language slot, with
// tabs and inline objects as gaps, and the widths those pieces take once measured.

#include <string>
#include <vector>

#include "layout/fonts.hpp"
#include "lumadoc/engine/document.hpp"
#include "lumadoc/engine/text_measurer.hpp"

namespace lumadoc::engine {

struct LinePiece {
    std::u16string text; // empty for a gap
    uint32_t char_shape_id = 0;
    Script script = Script::Latin;
    int32_t gap = 0;    // HWPUNIT; tabs and inline objects
    uint32_t chars = 0; // code points drawn
    // Spaces that follow a word, the first of a run of spaces: justification widens these, as the
    // browser's word spacing does. Leading spaces of a line or after a tab are indentation.
    uint32_t word_gaps = 0;
    bool leading_gap = false; // the first character is one of them
    bool ends_line = false;   // a forced line break follows
    const Control* object = nullptr; // the inline object a gap stands for
    bool superscript = false;        // note references and numbers raised above the line
    uint8_t leader = 0;              // tabs: the line that fills them (0 none, as outline styles)
    const std::string* link = nullptr; // the hyperlink the text belongs to
};

struct PieceContext {
    bool in_header_footer = false; // auto numbers there show the page number
    uint32_t page_number = 1;
};

// A number as the word processor formats it: digits, circled digits, Roman, Latin letters,
// Hangul syllables or jamo, Hangul or Chinese numerals.
std::u16string format_number(uint32_t n, uint8_t format);

std::vector<LinePiece> line_pieces(const Paragraph& p, uint32_t start, uint32_t end,
                                   const PieceContext& context);

// Drops trailing spaces of the last text piece: they take no room at the end of a line.
void trim_line_end(std::vector<LinePiece>& pieces);

struct MeasuredPiece {
    FontStyle style;
    std::string css;
    std::string utf8;
    double natural_px = 0;     // glyph advances with the width ratio and character spacing
    double advance_px = 0;     // glyph advances as the font gives them
    double width_ratio = 1;    // horizontal scale of the glyphs
    double letter_spacing = 0; // px after each character, from the character spacing
};

// Measures a text piece in its font, with the character shape's width ratio and spacing.
MeasuredPiece measure_piece(const Document& document, const LinePiece& piece,
                            TextMeasurer& measurer);

} // namespace lumadoc::engine
