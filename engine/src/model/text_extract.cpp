/*
 * Flattens a document into plain UTF-8, appending to one string throughout the recursion.
 * append_paragraph() collects UTF-16 units and, on reaching a control, writes them out before
 * descending, so a table's or text box's text lands where the control sits. Every paragraph,
 * nested ones included, ends with a newline.
 */
#include "lumadoc/engine/engine.hpp"
#include "model/unicode.hpp"

namespace lumadoc::engine {
namespace {

// Paragraph lists nest through controls; the model was built with bounded nesting, and this
// bound keeps the walk safe for models assembled elsewhere.
constexpr int MAX_DEPTH = 64;

// Declared ahead because the calls form a cycle: paragraphs, paragraph, control, then paragraphs
// again, with depth growing on the way.
void append_paragraphs(std::string& out, const std::vector<Paragraph>& paragraphs, int depth);

void append_shape(std::string& out, const Shape& s, int depth) {
    if (depth > MAX_DEPTH) {
        return;
    }
    append_paragraphs(out, s.paragraphs, depth + 1);
    for (const auto& child : s.children) {
        append_shape(out, child, depth + 1);
    }
}

// Controls of other kinds add no text.
void append_control(std::string& out, const Control& c, int depth) {
    if (c.kind == ControlKind::Table) {
        for (const auto& cell : c.table.cells) {
            append_paragraphs(out, cell.paragraphs, depth + 1);
        }
    } else if (c.kind == ControlKind::Shape || c.kind == ControlKind::Picture) {
        // Text boxes and captions are part of the body.
        append_shape(out, c.shape, depth + 1);
        append_paragraphs(out, c.paragraphs, depth + 1);
    }
}

void append_paragraph(std::string& out, const Paragraph& p, int depth) {
    std::u16string run;
    // Must run before nested text is appended, or that text would come out ahead of the words
    // preceding it. Converting a whole run also keeps surrogate pairs together.
    auto flush = [&] {
        out += utf16_to_utf8(run);
        run.clear();
    };
    size_t next_control = 0;
    for (size_t k = 0; k < p.text.size();) {
        char16_t u = p.text[k];
        if (u >= 32) {
            // Known private-use code points map into the same plane.
            run.push_back(static_cast<char16_t>(extracted_code_point(u)));
            ++k;
            continue;
        }
        switch (u) {
        case ctrl_char::TAB:
            run.push_back(u'\t');
            break;
        case ctrl_char::LINE_BREAK:
            run.push_back(u'\n');
            break;
        case ctrl_char::NBSPACE:
        case ctrl_char::FIXED_SPACE:
            run.push_back(u' ');
            break;
        case ctrl_char::HYPHEN:
            run.push_back(u'-');
            break;
        default:
            break;
        }
        // Relies on controls being sorted by position. An entry is written only when its position
        // is exactly that of a control character; those already passed are skipped, so one of them
        // can't block the rest.
        while (next_control < p.controls.size() && p.controls[next_control].position <= k) {
            if (p.controls[next_control].position == k) {
                flush();
                append_control(out, p.controls[next_control], depth);
            }
            ++next_control;
        }
        // A control character may fill several units; stepping by its width keeps the rest from
        // being read as text.
        k += control_width(u);
    }
    flush();
    out.push_back('\n');
}

void append_paragraphs(std::string& out, const std::vector<Paragraph>& paragraphs, int depth) {
    if (depth > MAX_DEPTH) {
        return;
    }
    for (const auto& p : paragraphs) {
        append_paragraph(out, p, depth);
    }
}

} // namespace

std::string extract_text(const Document& document) {
    std::string out;
    for (const auto& section : document.sections) {
        append_paragraphs(out, section.paragraphs, 0);
    }
    return out;
}

} // namespace lumadoc::engine
