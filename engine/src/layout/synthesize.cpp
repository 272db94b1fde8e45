// Line breaking for paragraphs whose file carries no line layout (library-written documents).
// Greedy: a line ends at a forced break or before the unit that would pass the available width;
// units are a word with its trailing spaces, or a single full-width character.

#include <algorithm>

#include "layout/line_pieces.hpp"
#include "layout/page_layout.hpp"

namespace lumadoc::engine {
namespace {

constexpr double HWPUNIT_PER_PX = 75.0;
constexpr size_t MAX_LINES = 100000;

struct Unit {
    uint32_t start = 0; // code-unit offset of the unit in the paragraph
    int32_t width = 0;  // HWPUNIT
    int32_t height = 0; // font size, HWPUNIT
    bool forced_break_after = false;
};

int32_t font_height(const Document& d, uint32_t shape_id) {
    const CharShape* s = d.char_shape(shape_id);
    if (!s) {
        return 1000;
    }
    return std::clamp<int32_t>(s->base_size, 100, 409600) *
           std::clamp<int32_t>(s->relative_size[0], 10, 250) / 100;
}

} // namespace

std::vector<LineSegment> synthesize_line_segments(const Document& document, const Paragraph& p,
                                                  int32_t width, int32_t first_vertical_pos,
                                                  TextMeasurer& measurer) {
    const ParaShape fallback_shape{};
    const ParaShape* shape = document.para_shape(p.para_shape_id);
    if (!shape) {
        shape = &fallback_shape;
    }
    // Units: split the text at spaces and around full-width characters.
    std::vector<Unit> units;
    const auto size = static_cast<uint32_t>(p.text.size());
    uint32_t k = 0;
    while (k < size && units.size() < MAX_LINES * 4) {
        uint32_t begin = k;
        bool forced = false;
        while (k < size) {
            char16_t u = p.text[k];
            if (u == ctrl_char::LINE_BREAK) {
                forced = true;
                ++k;
                break;
            }
            uint32_t step = u < 32 ? control_width(u) : 1;
            bool full = u >= 32 && is_full_width(u);
            if (full && k > begin) {
                break; // a full-width character starts its own unit
            }
            k += step;
            if (full || u == u' ') {
                while (k < size && p.text[k] == u' ') {
                    ++k;
                }
                break;
            }
        }
        k = std::min(k, size);
        Unit unit;
        unit.start = begin;
        unit.forced_break_after = forced;
        auto pieces = line_pieces(p, begin, k, PieceContext{});
        int32_t height = 0;
        double px = 0;
        for (const auto& piece : pieces) {
            if (piece.text.empty()) {
                px += piece.gap / HWPUNIT_PER_PX;
                continue;
            }
            px += measure_piece(document, piece, measurer).natural_px;
            height = std::max(height, font_height(document, piece.char_shape_id));
        }
        unit.width = static_cast<int32_t>(std::min(px * HWPUNIT_PER_PX, 1e8));
        unit.height = height;
        units.push_back(unit);
    }

    const int32_t left = std::max(shape->left_margin, 0);
    const int32_t right = std::max(shape->right_margin, 0);
    const int32_t base_width = std::max(width - left - right, 1);
    std::vector<LineSegment> lines;
    int64_t vp = int64_t{first_vertical_pos} + std::max(shape->space_before, 0);
    size_t i = 0;
    do {
        bool first = lines.empty();
        // A positive indent moves the first line in; a negative one hangs the others.
        int32_t indent = first ? std::max(shape->indent, 0) : std::max(-shape->indent, 0);
        int32_t available = std::max(base_width - indent, 1);
        LineSegment seg;
        seg.text_start = i < units.size() ? units[i].start : 0;
        int64_t used = 0;
        int32_t height = 0;
        size_t begin = i;
        while (i < units.size()) {
            if (i > begin && used + units[i].width > available) {
                break;
            }
            used += units[i].width;
            height = std::max(height, units[i].height);
            ++i;
            if (units[i - 1].forced_break_after) {
                break;
            }
        }
        if (height == 0) {
            height =
                font_height(document, p.char_runs.empty() ? 0 : p.char_runs.front().char_shape_id);
        }
        int32_t spacing = 0;
        switch (shape->line_spacing_kind) {
        case LineSpacingKind::Percent:
            spacing = height * (std::clamp(shape->line_spacing, 50, 500) - 100) / 100;
            break;
        case LineSpacingKind::Fixed:
            spacing = std::clamp(shape->line_spacing, 0, 1 << 20) - height;
            break;
        case LineSpacingKind::AtLeast:
            spacing = std::max(std::clamp(shape->line_spacing, 0, 1 << 20) - height, 0);
            break;
        case LineSpacingKind::SpaceOnly:
            spacing = std::clamp(shape->line_spacing, 0, 1 << 20);
            break;
        }
        seg.vertical_pos = static_cast<int32_t>(std::min<int64_t>(vp, 1 << 28));
        seg.line_height = height;
        seg.text_height = height;
        seg.baseline = height * 85 / 100;
        seg.line_spacing = spacing;
        seg.horizontal_start = left + indent;
        seg.segment_width = available;
        seg.flags = 0x60000;
        lines.push_back(seg);
        vp += height + std::max(spacing, 0);
    } while (i < units.size() && lines.size() < MAX_LINES);
    if (!lines.empty()) {
        // Space after the paragraph pushes the next one down through the last line's spacing.
        lines.back().line_spacing += std::max(shape->space_after, 0);
    }
    return lines;
}

} // namespace lumadoc::engine
