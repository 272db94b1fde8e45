#include "svg/page_svg.hpp"

#include <algorithm>
#include <cmath>

#include "layout/line_pieces.hpp"
#include "model/unicode.hpp"
#include "svg/equation.hpp"
#include "svg/shape_svg.hpp"
#include "svg/svg_text.hpp"

namespace lumadoc::engine {
namespace {

constexpr double HWPUNIT_PER_PX = 75.0; // 7200 per inch, 96 px per inch
// Border widths of the fixed table, 1/100 mm.
constexpr int BORDER_WIDTHS[] = {10, 12, 15,  20,  25,  30,  40,  50,
                                 60, 70, 100, 150, 200, 300, 400, 500};

double px(int64_t hwpunit) {
    return static_cast<double>(hwpunit) / HWPUNIT_PER_PX;
}

void write_cell(std::string& out, const Document& d, const CellBox& c, SvgIds& ids) {
    const BorderFill* bf = d.border_fill(c.border_fill_id);
    if (!bf) {
        return;
    }
    double x = px(c.x);
    double y = px(c.y);
    double w = px(c.width);
    double h = px(c.height);
    if (bf->gradient_colors.size() >= 2) {
        Gradient g;
        g.kind = bf->gradient_kind;
        g.angle = bf->gradient_angle;
        g.colors = bf->gradient_colors;
        std::string defs;
        std::string id = gradient_def(defs, g, ids);
        out += "<defs>" + defs + "</defs>\n<rect";
        append_box(out, x, y, w, h);
        out += " fill=\"url(#" + id + ")\"/>\n";
    } else if (bf->fill_color != NO_COLOR && !(c.paragraph && bf->fill_color == 0xFFFFFF)) {
        out += "<rect";
        append_box(out, x, y, w, h);
        out += " fill=\"";
        append_color(out, bf->fill_color);
        out += "\"/>\n";
    }
    // Left, right, top, bottom.
    const double lines[4][4] = {
        {x, y, x, y + h}, {x + w, y, x + w, y + h}, {x, y, x + w, y}, {x, y + h, x + w, y + h}};
    for (int i = 0; i < 4; ++i) {
        const BorderLine& b = bf->borders[static_cast<size_t>(i)];
        if (b.type == 0) {
            continue;
        }
        double mm = BORDER_WIDTHS[std::min<size_t>(b.width, std::size(BORDER_WIDTHS) - 1)] / 100.0;
        out += "<line";
        append_ends(out, lines[i][0], lines[i][1], lines[i][2], lines[i][3]);
        out += " stroke=\"";
        append_color(out, b.color == NO_COLOR ? 0 : b.color);
        out += '"';
        append_attribute(out, "stroke-width", std::max(mm * 96.0 / 25.4, 0.5));
        if (b.type >= 2 && b.type <= 6) {
            out += " stroke-dasharray=\"2 2\"";
        }
        out += "/>\n";
    }
    // Diagonal rules across the cell.
    if (bf->diagonal.type != 0 && (bf->slash || bf->back_slash)) {
        double mm = BORDER_WIDTHS[std::min<size_t>(bf->diagonal.width, std::size(BORDER_WIDTHS) - 1)] /
                    100.0;
        auto rule = [&](double x1, double y1, double x2, double y2) {
            out += "<line";
            append_ends(out, x1, y1, x2, y2);
            out += " stroke=\"";
            append_color(out, bf->diagonal.color == NO_COLOR ? 0 : bf->diagonal.color);
            out += '"';
            append_attribute(out, "stroke-width", std::max(mm * 96.0 / 25.4, 0.5));
            out += "/>\n";
        };
        if (bf->slash) {
            rule(x, y + h, x + w, y);
        }
        if (bf->back_slash) {
            rule(x, y, x + w, y + h);
        }
    }
}

const CharShape DEFAULT_SHAPE{};

// Where inline objects landed on their lines, in page pixels.
struct InlinePlace {
    const Control* control = nullptr;
    double x = 0;
};

// Below this many px of difference a run's glyphs are drawn at the width the font gives them.
constexpr double GLYPH_SCALE_TOLERANCE_PX = 0.05;

// Whether a run ends in a space that follows a word.
bool ends_with_word_gap(const LinePiece& piece) {
    const std::u16string& t = piece.text;
    if (t.empty() || t.back() != u' ') {
        return false;
    }
    return t.size() >= 2 ? t[t.size() - 2] != u' ' : piece.leading_gap;
}

// Letter and word spacing of a run, and the length the browser is held to. Spacing and the
// scaling of glyphs are kept apart: the glyphs are scaled only by the width ratio and by the fit
// of a substitute font that is wider than the line, never stretched to cover spacing. The
// browser widens a space by the word spacing only after a word and not as a run's first
// character (the caller moves such a run along instead), leaves the spacing after the last
// character out of the run's length, and for "spacingAndGlyphs" scales spacing and glyphs
// alike; the attributes are written to match. Runs drawn as the font sets them get no length.
void write_spacing(std::string& out, const MeasuredPiece& m, const LinePiece& piece, double letter,
                   double word, double fit) {
    const double glyph_scale = m.width_ratio * fit;
    const bool scaled = std::abs(glyph_scale - 1) * m.advance_px > GLYPH_SCALE_TOLERANCE_PX;
    const double unscale = scaled ? 1 / std::max(glyph_scale, 0.01) : 1;
    const double inner_gaps = std::max(0.0, piece.word_gaps - (piece.leading_gap ? 1.0 : 0.0) -
                                                (ends_with_word_gap(piece) ? 1.0 : 0.0));
    const double gaps = piece.chars > 0 ? piece.chars - 1.0 : 0.0;
    if (std::abs(letter) > 0.005) {
        append_attribute(out, "letter-spacing", letter * unscale);
    }
    if (word > 0.005) {
        append_attribute(out, "word-spacing", word * unscale);
    }
    const bool spaced = gaps > 0 && (std::abs(letter) > 0.005 || (inner_gaps > 0 && word > 0.005));
    const double length = m.advance_px * glyph_scale + letter * gaps + word * inner_gaps;
    if ((scaled || spaced) && length > 0.005) {
        append_attribute(out, "textLength", length);
        if (scaled) {
            out += " lengthAdjust=\"spacingAndGlyphs\"";
        }
    }
}

void write_line(std::string& out, const Document& d, const LineBox& line, uint32_t page_number,
                TextMeasurer& measurer, std::vector<InlinePlace>& inline_places) {
    PieceContext context{line.in_header_footer, page_number};
    auto pieces = line_pieces(*line.paragraph, line.start, line.end, context);
    trim_line_end(pieces);
    if (line.head && !line.head->text.empty()) {
        // The number or bullet in the first run's shape, then the gap before the text.
        LinePiece head;
        head.text = line.head->text;
        head.char_shape_id =
            line.paragraph->char_runs.empty() ? 0 : line.paragraph->char_runs[0].char_shape_id;
        char32_t first = head.text[0];
        head.script = script_of(first);
        head.chars = static_cast<uint32_t>(head.text.size());
        const CharShape* hs = d.char_shape(head.char_shape_id);
        LinePiece gap;
        gap.gap = static_cast<int32_t>(std::clamp<int64_t>(
            int64_t{hs ? hs->base_size : 1000} * std::clamp(line.head->gap_percent, 0, 400) / 100,
            0, 100000));
        pieces.insert(pieces.begin(), {std::move(head), std::move(gap)});
    }
    bool forced_break = false;
    bool has_text = false;
    bool has_object = false;
    for (const auto& p : pieces) {
        forced_break = forced_break || p.ends_line;
        has_text = has_text || !p.text.empty();
        has_object = has_object || p.object;
    }
    if (!has_text && !has_object) {
        return;
    }

    std::vector<MeasuredPiece> measured(pieces.size());
    double natural = 0;
    uint32_t chars = 0;
    uint32_t word_gaps = 0;
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (pieces[i].text.empty()) {
            natural += px(pieces[i].gap);
            continue;
        }
        measured[i] = measure_piece(d, pieces[i], measurer);
        natural += measured[i].natural_px;
        chars += pieces[i].chars;
        word_gaps += pieces[i].word_gaps;
    }

    const ParaShape* shape = d.para_shape(line.paragraph->para_shape_id);
    Alignment align = shape ? shape->alignment : Alignment::Justify;
    const double available = px(std::max(line.width, 0));
    const double extra = available - natural;
    double fit = 1;
    double per_gap = 0;
    double per_char = 0;
    double x = px(line.x);
    bool ends_paragraph_line = line.last_of_paragraph || forced_break;
    if (extra < 0) {
        // A substitute font is wider than the original: shrink the line into its box.
        fit = natural > 0 ? available / natural : 1;
    } else {
        switch (align) {
        case Alignment::Justify:
            if (!ends_paragraph_line) {
                if (word_gaps > 0) {
                    per_gap = extra / word_gaps;
                } else if (chars > 1) {
                    per_char = extra / chars;
                }
            }
            break;
        case Alignment::Distribute:
        case Alignment::Divide:
            if (chars > 1) {
                per_char = extra / chars;
            }
            break;
        case Alignment::Right:
            x += extra;
            break;
        case Alignment::Center:
            x += extra / 2;
            break;
        case Alignment::Left:
            break;
        }
    }

    const double baseline = px(line.baseline);
    for (size_t i = 0; i < pieces.size(); ++i) {
        const LinePiece& piece = pieces[i];
        if (piece.text.empty()) {
            if (piece.leader != 0 && piece.gap > 0) {
                // Tab leaders: dots or a line from the text before to the text after.
                double from = x + 2;
                double to = x + px(piece.gap) * fit - 2;
                if (to > from) {
                    out += "<line";
                    append_ends(out, from, px(line.baseline) - 1, to, px(line.baseline) - 1);
                    out += " stroke=\"#000000\" stroke-width=\"";
                    out += piece.leader == 3 || piece.leader == 7 ? "1\" stroke-dasharray=\"1 2\""
                           : piece.leader == 1                     ? "0.5\""
                                                                   : "0.5\" stroke-dasharray=\"3 2\"";
                    out += "/>\n";
                }
            }
            if (piece.object) {
                inline_places.push_back(
                    {piece.object, x + px(piece.object->placement.outer_margins[0]) * fit});
            }
            x += px(piece.gap) * fit;
            continue;
        }
        const MeasuredPiece& m = measured[i];
        double width = (m.natural_px + per_gap * piece.word_gaps + per_char * piece.chars) * fit;
        const CharShape* cs = d.char_shape(piece.char_shape_id);
        if (!cs) {
            cs = &DEFAULT_SHAPE;
        }
        double y = baseline;
        if (piece.superscript) {
            y -= m.style.size_px * 0.6;
        } else if (cs->superscript) {
            y -= m.style.size_px * 0.6;
        } else if (cs->subscript) {
            y += m.style.size_px * 0.25;
        }
        if (m.utf8.find_first_not_of(' ') == std::string::npos) {
            x += width;
            continue;
        }
        if (cs->shade_color != NO_COLOR && cs->shade_color != 0xFFFFFF) {
            // Character shading: a band behind the run, from ascent to descent.
            out += "<rect";
            append_box(out, x, y - m.style.size_px * 0.88, width, m.style.size_px * 1.12);
            out += " fill=\"";
            append_color(out, cs->shade_color);
            out += "\"/>\n";
        }
        if (piece.link) {
            // Web links stay links: the viewer hands them to the browser.
            out += "<a href=\"";
            append_xml_escaped(out, *piece.link);
            out += "\">";
        }
        // The run as one <text>; a shadow is the same run, offset and in its colour, first.
        auto text_element = [&](double tx, double ty, uint32_t color, bool shadow) {
            out += "<text";
            append_attribute(out, "x", tx);
            append_attribute(out, "y", ty);
            out += " font-family=\"";
            append_xml_escaped(out, m.style.family);
            out += '"';
            append_attribute(out, "font-size", m.style.size_px);
            if (m.style.bold) {
                out += " font-weight=\"bold\"";
            }
            if (m.style.italic) {
                out += " font-style=\"italic\"";
            }
            if (cs->outline && !shadow) {
                // Hollow letters: the outline in the text colour.
                out += " fill=\"none\" stroke=\"";
                append_color(out, color == NO_COLOR ? 0 : color);
                out += "\" stroke-width=\"0.6\"";
            } else if (color != 0 && color != NO_COLOR) {
                out += " fill=\"";
                append_color(out, color);
                out += '"';
            }
            std::string decoration;
            if (cs->underline == UnderlinePosition::Below) {
                decoration = "underline";
            } else if (cs->underline == UnderlinePosition::Above) {
                decoration = "overline";
            }
            if (cs->strike_out) {
                decoration += decoration.empty() ? "line-through" : " line-through";
            }
            if (!decoration.empty()) {
                out += " text-decoration=\"" + decoration + '"';
            }
            write_spacing(out, m, piece, (m.letter_spacing + per_char) * fit, per_gap * fit, fit);
            out += '>';
            append_xml_escaped(out, m.utf8);
            out += "</text>";
        };
        const double tx = x + (piece.leading_gap ? per_gap * fit : 0);
        if (cs->shadow) {
            text_element(tx + m.style.size_px * cs->shadow_x / 100.0,
                         y + m.style.size_px * cs->shadow_y / 100.0, cs->shadow_color, true);
            out += '\n';
        }
        text_element(tx, y, cs->text_color, false);
        out += piece.link ? "</a>\n" : "\n";
        x += width;
    }
}

// An equation laid out from its script, then fitted to the box the writer gave it, so that a
// different font never lets it run over its neighbours.
void write_equation(std::string& out, const Control& c, double x, double y, double width,
                    double height, TextMeasurer& measurer) {
    double font_px = std::clamp(c.base_size, 100, 100000) / 100.0 * 96.0 / 72.0;
    EquationLayout eq = layout_equation(c.script, font_px, c.text_color == NO_COLOR ? 0 : c.text_color,
                                        measurer);
    if (eq.svg.empty() || eq.width_px <= 0 || eq.height_px <= 0) {
        return;
    }
    double sx = width > 0 ? std::clamp(width / eq.width_px, 0.3, 3.0) : 1;
    double sy = height > 0 ? std::clamp(height / eq.height_px, 0.3, 3.0) : 1;
    out += "<g transform=\"translate(";
    append_numbers(out, {x, y});
    out += ") scale(";
    append_numbers(out, {sx, sy});
    out += ")\">";
    out += eq.svg;
    out += "</g>\n";
}

} // namespace

double page_side_px(int64_t hwpunit) {
    return std::round(px(hwpunit) * 4) / 4;
}

std::string page_svg(const Document& document, const PageLayout& page, size_t page_index,
                     TextMeasurer& measurer, ImageCache& images) {
    images.page_bytes = 0;
    std::string out;
    out.reserve(4096 + page.lines.size() * 256);
    double w = page_side_px(page.width);
    double h = page_side_px(page.height);
    out += "<svg xmlns=\"http://www.w3.org/2000/svg\"";
    append_attribute(out, "width", w);
    append_attribute(out, "height", h);
    out += " viewBox=\"0 0 ";
    append_numbers(out, {w, h});
    out += "\" xml:space=\"preserve\">\n";

    // Lines first, into their own buffer: they tell where inline objects sit.
    std::string text;
    std::vector<InlinePlace> inline_places;
    for (const auto& line : page.lines) {
        write_line(text, document, line, page.number, measurer, inline_places);
    }
    SvgIds ids;
    ids.prefix = "p" + std::to_string(page_index) + "-";
    auto object = [&](const ObjectBox& box) {
        double x = px(box.x);
        if (box.inline_object && box.control->shape.paragraphs.empty()) {
            for (const auto& place : inline_places) {
                if (place.control == box.control) {
                    x = place.x;
                    break;
                }
            }
        }
        if (box.control->kind == ControlKind::Equation) {
            write_equation(out, *box.control, x, px(box.y), px(box.width), px(box.height),
                           measurer);
            return;
        }
        write_object(out, document, *box.control, x, px(box.y), images, ids);
    };
    for (const auto& box : page.objects) {
        if (box.behind_text) {
            object(box);
        }
    }
    for (const auto& cell : page.cells) {
        write_cell(out, document, cell, ids);
    }
    for (const auto& rule : page.rules) {
        out += "<line";
        append_ends(out, px(rule.x1), px(rule.y1), px(rule.x2), px(rule.y2));
        out += " stroke=\"";
        append_color(out, rule.color == NO_COLOR ? 0 : rule.color);
        out += '"';
        append_attribute(out, "stroke-width", std::max(px(rule.width), 0.5));
        out += "/>\n";
    }
    for (const auto& box : page.objects) {
        if (!box.behind_text) {
            object(box);
        }
    }
    out += text;
    for (const auto& loose : page.texts) {
        // Page numbers take the document's first character shape, as the writer does.
        const CharShape* cs = document.char_shape(0);
        FontStyle style = font_style(document, cs ? *cs : DEFAULT_SHAPE, Script::Latin, measurer);
        out += "<text";
        append_attribute(out, "x", px(loose.x));
        append_attribute(out, "y", px(loose.baseline));
        out += " font-family=\"";
        append_xml_escaped(out, style.family);
        out += '"';
        append_attribute(out, "font-size", style.size_px);
        if (loose.anchor == 1) {
            out += " text-anchor=\"middle\"";
        } else if (loose.anchor == 2) {
            out += " text-anchor=\"end\"";
        }
        out += '>';
        append_xml_escaped(out, utf16_to_utf8(loose.text));
        out += "</text>\n";
    }
    out += "</svg>\n";
    return out;
}

} // namespace lumadoc::engine
