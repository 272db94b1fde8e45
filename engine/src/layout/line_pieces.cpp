/*
 * Cuts a range of paragraph text into pieces that share one character shape, script and link, with
 * gap pieces for tabs and inline objects, and measures single pieces. line_pieces walks the UTF-16
 * units and turns control characters into text, gaps or a change of state. trim_line_end takes
 * spaces off the end, and measure_piece works out font and width. Each piece carries a character
 * count and a word gap count, which building and trimming must both keep in step with its text.
 */
#include "layout/line_pieces.hpp"

#include <algorithm>

#include "model/unicode.hpp"

namespace lumadoc::engine {
namespace {

constexpr int32_t DEFAULT_TAB = 4000; // HWPUNIT between tab stops when the file gives none
// Counted in UTF-16 units with prefix and suffix included; longer text loses its end.
constexpr uint32_t MAX_NUMBER_TEXT = 10;

const CharShape DEFAULT_SHAPE{};

// Takes the largest part that still fits, again and again, so the table must stay in falling order
// with pairs such as cm and iv in their places. 1994 gives m, cm, xc, iv. Values above 3999 are
// treated as 3999, and 0 gives an empty string, so callers check for it first.
std::u16string roman(uint32_t n, bool upper) {
    static constexpr std::pair<uint32_t, const char*> PARTS[] = {
        {1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"}, {50, "l"},
        {40, "xl"},  {10, "x"},   {9, "ix"},  {5, "v"},    {4, "iv"},  {1, "i"}};
    std::u16string out;
    n = std::min<uint32_t>(n, 3999);
    for (const auto& [value, text] : PARTS) {
        while (n >= value) {
            for (const char* c = text; *c; ++c) {
                out.push_back(static_cast<char16_t>(upper ? *c - 'a' + 'A' : *c));
            }
            n -= value;
        }
    }
    return out;
}

} // namespace

// A value that a format cannot show leaves the switch and is written in plain decimal digits:
// format 1 turns 21 into 21, and formats 1 to 11 write 0 as 0.
std::u16string format_number(uint32_t n, uint8_t format) {
    static constexpr char16_t HANGUL[] = u"가나다라마바사아자차카타파하";
    static constexpr char16_t JAMO[] = u"ㄱㄴㄷㄹㅁㅂㅅㅇㅈㅊㅋㅌㅍㅎ";
    static constexpr char16_t HANGUL_DIGITS[] = u"영일이삼사오육칠팔구";
    static constexpr char16_t HANJA_DIGITS[] = u"〇一二三四五六七八九";
    std::u16string out;
    switch (format) {
    case 1:
        if (n >= 1 && n <= 20) {
            // The circled numbers are consecutive from U+2460, so 1 maps to U+2460 and 20 to
            // U+2473.
            return std::u16string(1, static_cast<char16_t>(0x2460 + n - 1));
        }
        break;
    case 2:
    case 3:
        if (n >= 1) {
            return roman(n, format == 2);
        }
        break;
    case 4:
    case 5:
    case 6:
    case 7:
        if (n >= 1) {
            char16_t base = (format == 4 || format == 6) ? u'A' : u'a';
            uint32_t k = (n - 1) % 26;
            // The letter is repeated once more for each full round of 26: 27 gives two of the
            // first letter and 78 gives three of the last. From 79 on a single letter is used
            // again.
            return std::u16string((n - 1) / 26 + 1 > 3 ? 1 : (n - 1) / 26 + 1,
                                  static_cast<char16_t>(base + k));
        }
        break;
    case 8:
    case 9:
        if (n >= 1) {
            // The 14 syllables repeat, so 15 gives 가 again.
            return std::u16string(1, HANGUL[(n - 1) % 14]);
        }
        break;
    case 10:
    case 11:
        if (n >= 1) {
            return std::u16string(1, JAMO[(n - 1) % 14]);
        }
        break;
    case 12:
    case 13:
    case 14: {
        // Digits are replaced one by one without place words, so 105 in format 13 is 一〇五.
        const char16_t* digits = format == 12 ? HANGUL_DIGITS : HANJA_DIGITS;
        for (char c : std::to_string(n)) {
            out.push_back(digits[c - '0']);
        }
        return out;
    }
    default:
        break;
    }
    for (char c : std::to_string(n)) {
        out.push_back(static_cast<char16_t>(c));
    }
    return out;
}

namespace {
} // namespace

// start and end count UTF-16 units, with end excluded and cut to the text length. Links and
// objects in the pieces are pointers into the paragraph's controls, so the paragraph must outlive
// the pieces and its controls must not change.
std::vector<LinePiece> line_pieces(const Paragraph& p, uint32_t start, uint32_t end,
                                   const PieceContext& context) {
    std::vector<LinePiece> pieces;
    const std::u16string& text = p.text;
    end = std::min<uint32_t>(end, static_cast<uint32_t>(text.size()));
    size_t run = 0;
    // The run index only moves forward, so this must be called with positions that do not go down.
    // A paragraph without runs uses shape 0.
    auto shape_at = [&](uint32_t k) {
        while (run + 1 < p.char_runs.size() && p.char_runs[run + 1].start <= k) {
            ++run;
        }
        return p.char_runs.empty() ? 0u : p.char_runs[run].char_shape_id;
    };
    // True when the last thing added was a character other than a space. Only a space right after
    // such a character counts as a word gap, so two spaces in a row count once and spaces at the
    // line start not at all.
    bool after_word = false;
    // Hyperlink fields: a line may start inside one.
    const std::string* link = nullptr;
    {
        size_t ci = 0;
        // Replays the text before the line to find the link in force at start. It steps over whole
        // control slots, so the data units inside them are not mistaken for control characters.
        for (uint32_t k = 0; k < start && k < text.size();) {
            char16_t u = text[k];
            if (u == ctrl_char::FIELD_BEGIN) {
                while (ci < p.controls.size() && p.controls[ci].position < k) {
                    ++ci;
                }
                bool found = ci < p.controls.size() && p.controls[ci].position == k;
                link = found && !p.controls[ci].link.empty() ? &p.controls[ci].link : nullptr;
            } else if (u == ctrl_char::FIELD_END) {
                link = nullptr;
            }
            k += u < 32 ? control_width(u) : 1;
        }
    }
    auto push_text = [&](char32_t stored, uint32_t shape) {
        const char32_t cp = drawn_code_point(stored);
        // Has to be read before after_word is updated for the current character.
        const bool word_gap = cp == u' ' && after_word;
        after_word = cp != u' ';
        Script script = script_of(cp);
        // By code point a space is Latin, so without this 한 글 would break into three pieces when
        // it could be one.
        if (cp == u' ' && !pieces.empty() && !pieces.back().text.empty()) {
            script = pieces.back().script; // spaces go with the text before them
        }
        // Empty text marks a gap piece, which must not receive characters. A superscript piece is
        // closed as well, so that the text after it is not raised with it.
        if (pieces.empty() || pieces.back().text.empty() || pieces.back().ends_line ||
            pieces.back().char_shape_id != shape || pieces.back().script != script ||
            pieces.back().superscript || pieces.back().link != link) {
            LinePiece piece;
            piece.char_shape_id = shape;
            piece.script = script;
            piece.link = link;
            pieces.push_back(std::move(piece));
        }
        LinePiece& piece = pieces.back();
        if (word_gap) {
            // Marks a counted space that opens its piece. The word before it is in an earlier
            // piece, so trim_line_end could not tell from this text alone that the space was
            // counted.
            piece.leading_gap = piece.leading_gap || piece.text.empty();
            ++piece.word_gaps;
        }
        if (cp >= 0x10000) {
            // Splits a code point above U+FFFF into a surrogate pair: 0x1F600 becomes D83D and
            // DE00.
            piece.text.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            piece.text.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            piece.text.push_back(static_cast<char16_t>(cp));
        }
        // Counts code points, so a surrogate pair is one. measure_piece multiplies the letter
        // spacing by this number.
        ++piece.chars;
    };
    auto push_gap = [&](int32_t width) {
        // A space directly after a tab or object does not separate two words and is not counted as
        // a gap.
        after_word = false;
        LinePiece gap;
        gap.gap = std::max(width, 0);
        pieces.push_back(std::move(gap));
    };

    auto push_number = [&](const Control& c, uint32_t n, uint32_t shape, bool raised) {
        std::u16string text = format_number(n, c.number_format);
        // Prefix and suffix values below 32 are taken as not set.
        if (c.number_prefix >= 32) {
            text.insert(text.begin(), c.number_prefix);
        }
        if (c.number_suffix >= 32) {
            text.push_back(c.number_suffix);
        }
        if (text.size() > MAX_NUMBER_TEXT) {
            text.resize(MAX_NUMBER_TEXT);
        }
        size_t first = pieces.size();
        for (char16_t u : text) {
            push_text(u, shape);
        }
        if (raised && first < pieces.size()) {
            // Its own piece, so that only the number is raised.
            for (size_t i = first; i < pieces.size(); ++i) {
                pieces[i].superscript = true;
            }
        }
    };

    size_t next_control = 0;
    uint32_t k = start;
    // A line may begin inside a control's slot only in damaged files; skip to the next unit.
    while (k < end) {
        char16_t u = text[k];
        uint32_t shape = shape_at(k);
        // Both halves must lie before end for the pair to be joined.
        if (u >= 0xD800 && u <= 0xDBFF && k + 1 < end && text[k + 1] >= 0xDC00 &&
            text[k + 1] <= 0xDFFF) {
            push_text(0x10000 + ((char32_t{u} - 0xD800) << 10) + (text[k + 1] - 0xDC00), shape);
            k += 2;
            continue;
        }
        if (u >= 32) {
            // Unpaired surrogates cannot be written as XML.
            push_text((u >= 0xD800 && u <= 0xDFFF) ? 0xFFFD : u, shape);
            ++k;
            continue;
        }
        const Control* control = nullptr;
        if (has_control_object(u)) {
            // Like the run index, this only moves forward, so controls are expected in order of
            // position. If none sits exactly at k, the pointer stays null and the cases below test
            // for that.
            while (next_control < p.controls.size() && p.controls[next_control].position < k) {
                ++next_control;
            }
            if (next_control < p.controls.size() && p.controls[next_control].position == k) {
                control = &p.controls[next_control];
            }
        }
        switch (u) {
        case ctrl_char::TAB: {
            // Units 1 and 2 of the slot hold the tab's width when the writer stored it.
            int32_t width = 0;
            if (k + 2 < text.size()) {
                // The low half comes first: units 0x0FA0 and 0 give 4000. A width that is zero,
                // negative or 200000 and more is replaced by the default.
                width = static_cast<int32_t>(uint32_t{text[k + 1]} | (uint32_t{text[k + 2]} << 16));
            }
            push_gap(width > 0 && width < 200000 ? width : DEFAULT_TAB);
            if (k + 3 < text.size()) {
                pieces.back().leader = static_cast<uint8_t>(text[k + 3] & 0xFF);
            }
            break;
        }
        case ctrl_char::FIELD_BEGIN:
            link = control && !control->link.empty() ? &control->link : nullptr;
            break;
        case ctrl_char::FIELD_END:
            link = nullptr;
            break;
        case ctrl_char::LINE_BREAK:
            if (!pieces.empty()) {
                // push_text checks this mark and opens a new piece for whatever follows.
                pieces.back().ends_line = true;
            }
            break;
        case ctrl_char::NBSPACE:
        case ctrl_char::FIXED_SPACE:
            // Drawn as an ordinary space, so it takes part in the word gap count too.
            push_text(u' ', shape);
            break;
        case ctrl_char::HYPHEN:
            push_text(u'-', shape);
            break;
        case ctrl_char::OBJECT:
            // An object that is not treated as a character adds no piece and takes no room in the
            // line.
            if (control && control->placement.treat_as_char) {
                // Width and side margins are added in 64 bits and capped at 16777216 before the
                // cast, so a large sum cannot overflow the 32-bit gap.
                push_gap(static_cast<int32_t>(std::min<int64_t>(
                    int64_t{control->placement.width} + control->placement.outer_margins[0] +
                        control->placement.outer_margins[1],
                    1 << 24)));
                pieces.back().object = control;
            }
            break;
        case ctrl_char::AUTO_NUMBER:
            if (control) {
                // Inside a header or footer the page number is used for any kind of automatic
                // number; elsewhere only kind 0 takes it and the others show their stored value.
                bool page = control->number_kind == 0 || context.in_header_footer;
                uint32_t n = page ? context.page_number : control->number;
                push_number(*control, n, shape, control->number_superscript);
            }
            break;
        case ctrl_char::NOTE:
            // The reference mark: the note's number raised after the text it annotates.
            if (control && (control->kind == ControlKind::Footnote ||
                            control->kind == ControlKind::Endnote)) {
                push_number(*control, control->number, shape, true);
            }
            break;
        default:
            break;
        }
        // Moves past the control's whole slot, so that its data units are not drawn as text.
        k += control_width(u);
    }
    return pieces;
}

// Removes spaces from the end, piece by piece, until a character other than a space or a gap piece
// is met. Spaces before a closing tab or object therefore stay.
void trim_line_end(std::vector<LinePiece>& pieces) {
    while (!pieces.empty() && !pieces.back().text.empty()) {
        LinePiece& last = pieces.back();
        while (!last.text.empty() && last.text.back() == u' ') {
            size_t at = last.text.size() - 1;
            // Undoes the count only for a space that was counted, meaning one that follows a word.
            // For ab with two spaces, the last has a space before it and changes nothing; the next
            // one follows b and lowers word_gaps from 1 to 0. The first character has nothing
            // before it here, so leading_gap decides.
            if (at == 0 ? last.leading_gap : last.text[at - 1] != u' ') {
                --last.word_gaps;
                last.leading_gap = last.leading_gap && at != 0;
            }
            last.text.pop_back();
            --last.chars;
        }
        if (!last.text.empty()) {
            return;
        }
        pieces.pop_back();
    }
}

MeasuredPiece measure_piece(const Document& document, const LinePiece& piece,
                            TextMeasurer& measurer) {
    MeasuredPiece m;
    const CharShape* shape = document.char_shape(piece.char_shape_id);
    // An unknown shape id is drawn with default values, so the piece still gets a font and a
    // width.
    if (!shape) {
        shape = &DEFAULT_SHAPE;
    }
    auto slot = static_cast<size_t>(piece.script);
    m.style = font_style(document, *shape, piece.script, measurer);
    if (piece.superscript) {
        // Must happen before css_font, so that the string used for measuring carries the reduced
        // size. It comes on top of the reduction font_style makes for shapes that are themselves
        // raised or lowered.
        m.style.size_px *= 0.6;
    }
    m.css = css_font(m.style);
    m.utf8 = utf16_to_utf8(piece.text);
    m.width_ratio = std::clamp<int>(shape->width_ratio[slot], 10, 400) / 100.0;
    // The spacing is a percentage of the font size: -5 at 20 px takes 1 px from each character.
    m.letter_spacing = std::clamp<int>(shape->spacing[slot], -50, 50) / 100.0 * m.style.size_px;
    double advance = m.utf8.empty() ? 0 : measurer.measure(m.css, m.utf8);
    // The negated test also catches NaN, for which each comparison is false; advance < 0 would let
    // it through.
    if (!(advance >= 0) || advance > 1e7) {
        advance = 0; // a misbehaving measurer must not produce NaN coordinates
    }
    m.advance_px = advance;
    // The width ratio scales the glyphs but not the spacing, which is added once per character,
    // the last included. An advance of 40 at ratio 0.9 with -1 px over 4 characters gives 36 - 4 =
    // 32. Tight spacing cannot push the result below zero.
    m.natural_px = std::max(advance * m.width_ratio + m.letter_spacing * piece.chars, 0.0);
    return m;
}

} // namespace lumadoc::engine
