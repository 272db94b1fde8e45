// Pagination from the line layout stored in the file. Each top-level line segment carries its
// vertical position within the current column zone (a run of text under one column definition):
// a drop of that position means the writer moved to the next column, or to the next page once
// the zone's columns are used up; a column definition starts a new zone below the previous one.
// Tables that run past the bottom of the body continue on new pages row by row. Paragraphs
// without stored segments are broken here with the measurer.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "layout/fonts.hpp"
#include "layout/line_pieces.hpp"
#include "layout/page_layout.hpp"
#include "model/limits.hpp"
#include "model/unicode.hpp"

namespace lumadoc::engine {
namespace {

// Nested tables and text boxes: real documents go a few levels deep.
constexpr int MAX_DEPTH = 16;
// Text measured to break lines where the file stores none; header and footer paragraphs are
// broken again on every page.
constexpr size_t MAX_LAYOUT_TEXT_UNITS = MAX_TEXT_UNITS * 2;
// Coordinates are clamped so that sums of stored values never overflow.
constexpr int64_t MAX_COORD = int64_t{1} << 28;
// A line may reach this far below the body before it is moved to the next page (HWPUNIT, ~1 mm);
// stored layouts end exactly at the bottom, rounding aside.
constexpr int32_t BOTTOM_TOLERANCE = 300;

// Callers widen to int64_t before adding and narrow the sum here. The limit is 268435456, so a sum
// of up to seven clamped values still fits int32_t.
int32_t clamp_coord(int64_t v) {
    return static_cast<int32_t>(std::clamp(v, -MAX_COORD, MAX_COORD));
}

// The text area of a page, in page coordinates. body_of keeps both sizes at 1 or more, so column
// widths and alignment work on a positive area.
struct Body {
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 1;
    int32_t height = 1;
    int32_t bottom() const { return top + height; }
};

// Paper less its margins, with the gutter taken from the left and the header and footer areas from
// the top and bottom. Paper of 59528 by 84188 with side margins 8504, no gutter, top margin 5668,
// and 4252 each for header, bottom and footer gives left 8504, top 9920, width 42520 and height
// 65764.
Body body_of(const PageDef& d) {
    int64_t pw = std::min<int64_t>(d.paper_width(), MAX_COORD);
    int64_t ph = std::min<int64_t>(d.paper_height(), MAX_COORD);
    Body b;
    b.left = clamp_coord(int64_t{d.margin_left} + d.gutter);
    b.top = clamp_coord(int64_t{d.margin_top} + d.margin_header);
    int64_t w = pw - d.margin_left - d.margin_right - d.gutter;
    int64_t h = ph - b.top - d.margin_bottom - d.margin_footer;
    // Margins that use up the paper are ignored in that direction alone: the body then starts at 0
    // and spans the whole sheet, while the other direction keeps its margins.
    if (w <= 0 || b.left >= pw) {
        b.left = 0;
        w = pw;
    }
    if (h <= 0 || b.top >= ph) {
        b.top = 0;
        h = ph;
    }
    b.width = clamp_coord(std::max<int64_t>(w, 1));
    b.height = clamp_coord(std::max<int64_t>(h, 1));
    return b;
}

// Lowest line bottom, measured from the top of the frame that holds the paragraphs. It reads
// stored segments alone, so a paragraph without them adds nothing, and the spacing after the last
// line is left out. An empty list gives 0.
int32_t content_height(const std::vector<Paragraph>& paragraphs) {
    int64_t bottom = 0;
    for (const auto& p : paragraphs) {
        for (const auto& s : p.line_segments) {
            bottom = std::max<int64_t>(bottom, int64_t{s.vertical_pos} + s.line_height);
        }
    }
    return clamp_coord(bottom);
}

// Track positions (column x or row y) from the cell sizes: a cell spanning tracks [a, a + n)
// needs boundary a + n at least its size below boundary a. Rows also grow to hold their
// cells' text, since stored heights can be far smaller than the text they hold.
std::vector<int32_t> track_positions(const Table& t, bool columns) {
    // The highest boundary a cell reaches sets the number of tracks; a span of 0 counts as 1, as
    // it does when the sizes are gathered.
    size_t count = 0;
    for (const auto& c : t.cells) {
        size_t first = columns ? c.col : c.row;
        size_t span = columns ? c.col_span : c.row_span;
        count = std::max(count, first + std::max<size_t>(span, 1));
    }
    // Cells by the boundary they end at, so one pass in boundary order settles every track.
    std::vector<std::vector<std::pair<size_t, int64_t>>> ending(count + 1);
    for (const auto& c : t.cells) {
        size_t a = columns ? c.col : c.row;
        size_t b = a + std::max<size_t>(columns ? c.col_span : c.row_span, 1);
        int64_t size = std::min<int64_t>(columns ? c.width : c.height, MAX_COORD);
        // Heights are raised to the text plus the top and bottom margins, [2] and [3]; widths are
        // used as stored.
        if (!columns) {
            int64_t needed = int64_t{content_height(c.paragraphs)} + c.margins[2] + c.margins[3];
            size = std::max(size, std::min(needed, MAX_COORD));
        }
        ending[b].emplace_back(a, size);
    }
    std::vector<int32_t> out(count + 1, 0);
    for (size_t b = 1; b <= count; ++b) {
        // Starting at the previous boundary keeps positions from going backwards, and a track
        // where no cell ends gets size 0. A cell's start lies before its end, so out[a] is already
        // final. Cells of 1000 and 2000 side by side, with one of 3500 spanning both, give
        // boundaries 0, 1000 and 3500.
        int64_t pos = out[b - 1];
        for (const auto& [a, size] : ending[b]) {
            pos = std::max(pos, int64_t{out[a]} + size);
        }
        out[b] = clamp_coord(pos);
    }
    return out;
}

// Walks the sections in reading order with a cursor (page, column, zone and last line position)
// and appends boxes to the pages. Text in cells, notes, captions and shapes is placed relative to
// its frame by methods that call each other for nested content, under a depth limit. What depends
// on a page's final number or its collected notes waits for a second pass over the pages.
class Paginator {
public:
    Paginator(const Document& d, TextMeasurer& m, Pagination& out)
        : m_doc(d), m_measurer(m), m_out(out) {}

    // The order matters. add_line looks up heads, so they are counted first; endnotes add a page,
    // which must exist before finish_headers_footers visits the pages; and that pass comes last
    // because a number control can still change a page's printed number while the body is placed.
    void run() {
        count_heads();
        for (const auto& section : m_doc.sections) {
            start_section(section);
            for (const auto& p : section.paragraphs) {
                if (m_out.error) {
                    break;
                }
                body_paragraph(p);
            }
        }
        place_endnotes();
        finish_headers_footers();
        if (m_out.error) {
            // Nothing of a layout cut short is shown.
            m_out.pages.clear();
        }
    }

private:
    // One placed line, kept until the paragraph's controls are handled: a control belongs to the
    // last line whose start is not past the control's position in the text.
    struct AnchorLine {
        uint32_t start = 0;
        size_t page = 0;
        int32_t x = 0;
        int32_t top = 0;
        int32_t width = 0;
        int32_t para_top = 0; // where the paragraph starts: objects anchored to it hang from here
    };

    // Page setup, columns and master pages are replaced by the section's own. Headers, footers and
    // the page number control stay as the previous section left them until a new control replaces
    // them.
    void start_section(const Section& s) {
        m_section = &s;
        for (size_t i = 0; i < 3; ++i) {
            m_masters[i] = s.master_pages[i].empty() ? nullptr : &s.master_pages[i];
        }
        m_page_def = s.page;
        m_body = body_of(s.page);
        m_columns = s.columns;
        // A starting number of 0 lets the count run on from the previous section.
        if (s.starting_page_number != 0) {
            m_next_number = s.starting_page_number;
        }
        new_page();
    }

    // Keeps the first error; later calls leave it in place. Layout unwinds through its ordinary
    // checks on the error and on m_page_full, not by exception.
    void fail(Error e) {
        if (!m_out.error) {
            m_out.error = std::move(e);
        }
        m_page_full = true; // no more pages either
    }

    // Whether one more line, cell or object may go on `page`.
    bool room_on(size_t page) {
        if (m_out.error) {
            return false;
        }
        // The document-wide cap covers lines, cells, objects and the segments that segments()
        // computes; the per-page cap below looks at what already stands on that page.
        if (m_boxes >= MAX_LAYOUT_BOXES) {
            fail(over_limit("배치할 줄과 칸", MAX_LAYOUT_BOXES, Measure::Count));
            return false;
        }
        const PageLayout& pl = m_out.pages[page];
        if (pl.lines.size() + pl.cells.size() + pl.objects.size() >= MAX_PAGE_BOXES) {
            fail(over_limit("한 쪽의 줄과 칸", MAX_PAGE_BOXES, Measure::Count));
            return false;
        }
        // The box is counted here, so a caller asks once for each box and pushes it only when the
        // answer is true.
        ++m_boxes;
        return true;
    }

    void new_page() {
        // At the cap no page is added, so callers test m_page_full before they treat
        // current_page() as the new one.
        if (m_out.pages.size() >= MAX_PAGES) {
            fail(over_limit("쪽", MAX_PAGES, Measure::Pages));
            return;
        }
        PageLayout page;
        page.width = clamp_coord(m_page_def.paper_width());
        page.height = clamp_coord(m_page_def.paper_height());
        page.number = m_next_number++;
        m_out.pages.push_back(std::move(page));
        // Grows in step with m_out.pages, so one index serves both. The entry copies the state in
        // force now; by the time headers and footers are placed, the members hold the state at the
        // document's end.
        m_page_info.push_back({m_page_def, m_body, m_header, m_footer, m_masters, {}, m_page_number,
                               0, m_section});
        // The cursor starts over: first column, zone at the top of the body and no last line, so
        // the first position on the new page is not read as a drop.
        m_col = 0;
        m_zone_top = 0;
        m_zone_bottom = 0;
        m_have_last = false;
        m_page_has_content = false;
        m_carry = false;
    }

    // Needs at least one page: with none the subtraction wraps around.
    size_t current_page() const { return m_out.pages.size() - 1; }

    // Unequal columns store widths and gaps as shares of the body width.
    bool proportional_columns(int64_t& total) const {
        const auto& c = m_columns;
        total = 0;
        // Without a matching gap for each width, or with a total of 0, the callers fall back to
        // equal columns.
        if (c.same_width || c.widths.empty() || c.widths.size() != c.gaps.size()) {
            return false;
        }
        for (size_t i = 0; i < c.widths.size(); ++i) {
            total += std::max(c.widths[i], 0) + std::max(c.gaps[i], 0);
        }
        return total > 0;
    }

    int32_t column_width(size_t k) const {
        const auto& c = m_columns;
        int64_t total = 0;
        if (proportional_columns(total)) {
            int32_t share = k < c.widths.size() ? std::max(c.widths[k], 0) : 0;
            // A body of 42520 with widths 20000 and 10000 and gaps 2000 and 0 has a total of
            // 32000: column 0 is 42520 * 20000 / 32000 = 26575 wide, and column 1 starts at 42520
            // * 22000 / 32000 = 29232. A column past the list gets the minimum of 1.
            return std::max(clamp_coord(int64_t{m_body.width} * share / total), 1);
        }
        size_t n = std::max<size_t>(c.count, 1);
        // n equal columns have n - 1 gaps between them. A body of 42520 with 2 columns and a gap
        // of 2268 gives 20126 each, and the second starts at 22394.
        int64_t gaps = int64_t{std::max(c.gap, 0)} * static_cast<int64_t>(n - 1);
        return clamp_coord(std::max<int64_t>((m_body.width - gaps) / static_cast<int64_t>(n), 1));
    }

    int32_t column_offset(size_t k) const {
        const auto& c = m_columns;
        int64_t total = 0;
        if (proportional_columns(total)) {
            int64_t before = 0;
            for (size_t i = 0; i < k && i < c.widths.size(); ++i) {
                before += std::max(c.widths[i], 0) + std::max(c.gaps[i], 0);
            }
            return clamp_coord(int64_t{m_body.width} * before / total);
        }
        int64_t x = 0;
        for (size_t i = 0; i < k && i < 256; ++i) {
            x += column_width(i) + std::max(c.gap, 0);
        }
        return clamp_coord(x);
    }

    // Stored segments win; otherwise the lines are broken for this width, starting at first_vp.
    // Computed lines are not looked up again, so a paragraph placed on several pages is broken and
    // counted each time. The returned reference stays valid through later calls, because push_back
    // on a deque leaves its elements where they are.
    const std::vector<LineSegment>& segments(const Paragraph& p, int32_t width, int32_t first_vp) {
        if (!p.line_segments.empty()) {
            return p.line_segments;
        }
        // Returned by reference, so the empty list needs static storage.
        static const std::vector<LineSegment> NONE;
        if (m_out.error) {
            return NONE;
        }
        m_synthesized_units += p.text.size();
        if (m_synthesized_units > MAX_LAYOUT_TEXT_UNITS) {
            fail(over_limit("줄 나눔할 글자", MAX_LAYOUT_TEXT_UNITS, Measure::Count));
            return NONE;
        }
        m_out.synthesized.push_back(
            synthesize_line_segments(m_doc, p, width, first_vp, m_measurer));
        m_boxes += m_out.synthesized.back().size();
        return m_out.synthesized.back();
    }

    // The line runs to the next segment's start, or to the end of the text for the last one.
    // Starts past the text are pulled in, and a next start that lies before this one gives an
    // empty range: starts 0, 12 and 9 in 20 units give 0-12, 12-12 and 9-20.
    static uint32_t line_end(const Paragraph& p, const std::vector<LineSegment>& segs, size_t i) {
        auto size = static_cast<uint32_t>(p.text.size());
        uint32_t start = std::min(segs[i].text_start, size);
        uint32_t end = i + 1 < segs.size() ? std::min(segs[i + 1].text_start, size) : size;
        return std::max(start, end);
    }

    // Paragraph numbers: counters per numbering and level, in reading order (body text, then
    // the cells of each table where it stands). Deeper levels restart after a shallower one.
    void count_heads() {
        // One row of counters per numbering, shared by the sections, so a numbering used again in
        // a later section counts on. A 0 means the level has not been used since it was last
        // reset.
        std::vector<std::vector<uint32_t>> counters(m_doc.numberings.size());
        for (const auto& section : m_doc.sections) {
            count_heads_in(section.paragraphs, section, counters, 0);
        }
    }

    void count_heads_in(const std::vector<Paragraph>& paragraphs, const Section& section,
                        std::vector<std::vector<uint32_t>>& counters, int depth) {
        // Tables nested deeper than this get no numbers, which bounds the recursion.
        if (depth > MAX_DEPTH) {
            return;
        }
        for (const auto& p : paragraphs) {
            const ParaShape* shape = m_doc.para_shape(p.para_shape_id);
            if (shape && shape->heading_kind == 3) {
                // Ids count from 1, so 0 or an id past the list leaves the paragraph without a
                // bullet; numberings below follow the same rule.
                uint16_t id = shape->numbering_id;
                if (id >= 1 && id <= m_doc.bullets.size()) {
                    const Bullet& b = m_doc.bullets[id - 1];
                    m_out.heads[&p] = ParagraphHead{std::u16string(1, b.symbol), b.text_offset};
                }
            } else if (shape && (shape->heading_kind == 1 || shape->heading_kind == 2)) {
                // Kind 1 takes the numbering the section sets for outlines; kind 2 names its own.
                uint16_t id = shape->heading_kind == 1 ? section.outline_numbering_id
                                                       : shape->numbering_id;
                if (id >= 1 && id <= m_doc.numberings.size()) {
                    const Numbering& n = m_doc.numberings[id - 1];
                    size_t level = shape->heading_level;
                    if (level < n.levels.size()) {
                        auto& c = counters[id - 1];
                        c.resize(n.levels.size(), 0);
                        // First use takes the level's start value, with 0 read as 1; later uses
                        // add 1. Clearing the deeper levels then makes them begin again:
                        // paragraphs at levels 1, 2, 2, 1, 2 with starts of 1 count 1, 1, 2, 2, 1.
                        c[level] = c[level] == 0 ? std::max<uint32_t>(n.levels[level].start, 1)
                                                 : c[level] + 1;
                        for (size_t deeper = level + 1; deeper < c.size(); ++deeper) {
                            c[deeper] = 0;
                        }
                        ParagraphHead head;
                        head.gap_percent = n.levels[level].text_offset;
                        const std::u16string& f = n.levels[level].format;
                        // A caret with a digit from 1 to 9 stands for that level's number, and
                        // other characters are copied. With levels 1 and 2 at 2 and 3 in plain
                        // digits, "^1.^2" becomes "2.3". The limit of 64 units is tested before
                        // each step, so the last number may run over it.
                        for (size_t i = 0; i < f.size() && head.text.size() < 64; ++i) {
                            if (f[i] == u'^' && i + 1 < f.size() && f[i + 1] >= u'1' &&
                                f[i + 1] <= u'9') {
                                size_t k = static_cast<size_t>(f[i + 1] - u'1');
                                // A digit beyond the numbering's levels prints nothing, yet is
                                // still skipped.
                                if (k < n.levels.size()) {
                                    // A level with no count yet shows its start value, so a level
                                    // 2 paragraph that comes before any of level 1 still prints a
                                    // number for level 1.
                                    uint32_t v = k < c.size() && c[k] != 0
                                                     ? c[k]
                                                     : std::max<uint32_t>(n.levels[k].start, 1);
                                    head.text += format_number(v, n.levels[k].number_format);
                                }
                                ++i;
                            } else {
                                head.text.push_back(f[i]);
                            }
                        }
                        if (!head.text.empty()) {
                            m_out.heads[&p] = std::move(head);
                        }
                    }
                }
            }
            // Cells are counted after the paragraph that holds the table and before the next one.
            // Text in captions, notes and shapes is not visited, so it gets no head.
            for (const auto& c : p.controls) {
                if (c.kind == ControlKind::Table) {
                    for (const auto& cell : c.table.cells) {
                        count_heads_in(cell.paragraphs, section, counters, depth + 1);
                    }
                }
            }
        }
    }

    void add_line(size_t page, const Paragraph& p, const std::vector<LineSegment>& segs, size_t i,
                  int32_t x, int32_t top, int32_t available, bool header_footer) {
        const LineSegment& s = segs[i];
        LineBox line;
        // The heads are complete before the first line is placed, and map elements keep their
        // address, so the pointer stays valid.
        if (i == 0) {
            auto head = m_out.heads.find(&p);
            line.head = head == m_out.heads.end() ? nullptr : &head->second;
        }
        line.paragraph = &p;
        line.start = std::min<uint32_t>(s.text_start, static_cast<uint32_t>(p.text.size()));
        line.end = line_end(p, segs, i);
        line.x = clamp_coord(int64_t{x} + s.horizontal_start);
        // A segment without a width of its own takes what the column or frame leaves to the right
        // of its start, never below 0.
        line.width = s.segment_width > 0
                         ? s.segment_width
                         : std::max(clamp_coord(int64_t{available} - s.horizontal_start), 0);
        line.top = top;
        line.baseline = clamp_coord(int64_t{top} + s.baseline);
        line.last_of_paragraph = i + 1 == segs.size();
        line.in_header_footer = header_footer;
        if (room_on(page)) {
            m_out.pages[page].lines.push_back(line);
        }
    }

    // Controls that change columns, headers or footers act first, since the width for breaking
    // lines depends on the columns. Lines are placed next, moving on through columns and pages.
    // Borders and anchored objects come last, because they need the lines' final positions.
    void body_paragraph(const Paragraph& p) {
        // Bit 0x04 asks for a new page; on a page that is still empty the request is already met,
        // so no blank page appears.
        if ((p.break_type & 0x04) && m_page_has_content) {
            new_page();
        }
        for (const auto& c : p.controls) {
            if (c.kind == ControlKind::ColumnDef) {
                // The new zone starts under what has been placed so far; on an empty page it keeps
                // its top.
                if (m_page_has_content) {
                    m_zone_top = m_zone_bottom;
                }
                m_columns = c.columns;
                m_col = 0;
                // Positions now count from the new zone's top, so the next one must not be
                // compared with the last line of the old zone.
                m_have_last = false;
            } else if (c.kind == ControlKind::Header || c.kind == ControlKind::Footer) {
                auto& slot = (c.kind == ControlKind::Header ? m_header : m_footer);
                slot[static_cast<size_t>(c.apply)] = &c;
                // It applies from the page it is defined on.
                auto& info = m_page_info.back();
                (c.kind == ControlKind::Header ? info.header : info.footer) = slot;
            }
        }
        if (m_page_full) {
            return;
        }

        // Lines broken here need a start relative to the zone, so the zone's top is taken off the
        // bottom reached so far.
        const auto& segs =
            segments(p, column_width(m_col), std::max(m_zone_bottom - m_zone_top, 0));
        std::vector<AnchorLine> anchors;
        anchors.reserve(segs.size());
        const int32_t start_bottom = m_zone_bottom;
        const size_t start_page = current_page();
        int32_t para_top = 0;
        std::vector<LineExtent> extents;
        for (size_t i = 0; i < segs.size() && !m_page_full; ++i) {
            const LineSegment& s = segs[i];
            int32_t vp = clamp_coord(s.vertical_pos);
            // Only a smaller position counts as a drop; segments side by side at one height share
            // a position and stay together.
            if (m_have_last && vp < m_last_vp) {
                if (m_carry) {
                    m_carry = false;
                    m_zone_top = 0;
                    m_zone_bottom = 0;
                } else if (m_col + 1 < std::max<size_t>(m_columns.count, 1)) {
                    // The next column belongs to the same zone: m_zone_top stays, so positions are
                    // counted from the same height again.
                    ++m_col;
                } else {
                    new_page();
                }
            }
            int64_t height = std::clamp<int64_t>(s.line_height, 0, MAX_COORD);
            // A line too tall for an empty page stays there, since another page would give it no
            // more room. In a body 65764 high, a line at 65200 with height 1000 ends at 66200,
            // past the 66064 allowed, and moves. m_zone_top becomes -65200, which puts the line at
            // the top of the body, and lines after it keep their stored distances.
            if (m_page_has_content &&
                int64_t{m_zone_top} + vp + height > int64_t{m_body.height} + BOTTOM_TOLERANCE) {
                new_page();
                m_zone_top = clamp_coord(-int64_t{vp});
            }
            if (m_page_full) {
                break;
            }
            int32_t top = clamp_coord(int64_t{m_body.top} + m_zone_top + vp);
            int32_t x = clamp_coord(int64_t{m_body.left} + column_offset(m_col));
            int32_t width = column_width(m_col);
            // With the zone at 0, a previous end of 2000 and a first line at 5000, para_top lies
            // 2000 below the body's top, which leaves 3000 for an object above the line. If the
            // line went to a new page, its own top is used.
            if (i == 0) {
                // Objects above the first line push it down; the paragraph itself starts where
                // the previous one ended.
                para_top = current_page() == start_page
                               ? clamp_coord(int64_t{m_body.top} +
                                             std::min<int64_t>(start_bottom,
                                                               int64_t{m_zone_top} + vp))
                               : top;
            }
            add_line(current_page(), p, segs, i, x, top, width, false);
            extents.push_back({current_page(), top, clamp_coord(int64_t{top} + height)});
            anchors.push_back(
                {std::min<uint32_t>(s.text_start, static_cast<uint32_t>(p.text.size())),
                 current_page(), clamp_coord(int64_t{x} + s.horizontal_start), top,
                 m_out.pages.back().lines.back().width, para_top});
            // The stored position is kept, not the place on the page, because the next comparison
            // is between stored values.
            m_last_vp = vp;
            m_have_last = true;
            m_page_has_content = true;
            // The maximum over the lines so far, so after several columns the next zone starts
            // below the longest one. Line spacing is included, and negative spacing counts as 0.
            m_zone_bottom = std::max(m_zone_bottom, clamp_coord(int64_t{m_zone_top} + vp + height +
                                                                std::max(s.line_spacing, 0)));
        }
        if (anchors.empty()) {
            return;
        }
        paragraph_border(p, extents, clamp_coord(int64_t{m_body.left} + column_offset(m_col)),
                         column_width(m_col));
        // Stacking starts afresh for each paragraph: with the lowest possible value, its first
        // object is not pushed down.
        m_flow_bottom = std::numeric_limits<int64_t>::min();
        for (const auto& c : p.controls) {
            // A control that stands before the start of the first line falls back to that line.
            const AnchorLine* a = &anchors.front();
            for (const auto& cand : anchors) {
                if (cand.start <= c.position) {
                    a = &cand;
                }
            }
            if (c.kind == ControlKind::Footnote) {
                // Held back until the page is complete: footnotes stand on the bottom of the body,
                // so their total height must be known before the first one is placed.
                m_page_info[a->page].footnotes.push_back(&c);
                continue;
            }
            if (c.kind == ControlKind::Endnote) {
                m_endnotes.push_back(&c);
                continue;
            }
            if (c.kind == ControlKind::PageHiding) {
                // Several hiding controls on one page add up.
                m_page_info[a->page].hide |= c.hide;
                continue;
            }
            if (c.kind == ControlKind::NewNumber) {
                // Kind 0 is the page number. The page that holds the control is renumbered, and
                // the count goes on from there if no later page exists yet: 5 on the newest page
                // makes the next one 6.
                if (c.number_kind == 0 && c.number > 0) {
                    m_out.pages[a->page].number = c.number;
                    if (a->page == current_page()) {
                        m_next_number = c.number + 1u;
                    }
                }
                continue;
            }
            if (c.kind == ControlKind::PageNumberPosition) {
                // From the page it is on to the end, until another one replaces it.
                m_page_number = c.number_position != 0 ? &c : nullptr;
                m_page_info[a->page].page_number = m_page_number;
                continue;
            }
            // New pages are added at the end, so a table may run on only when its line is on the
            // newest page. Depth 1 marks an object anchored in the body text.
            place_object(p, c, *a, 1, a->page == current_page());
        }
    }

    // Borders and shading of a paragraph: one box per page around its lines, as wide as the
    // area it is laid out in less its margins.
    struct LineExtent {
        size_t page = 0;
        int32_t top = 0;
        int32_t bottom = 0;
    };

    void paragraph_border(const Paragraph& p, const std::vector<LineExtent>& lines, int32_t left,
                          int32_t width) {
        const ParaShape* shape = m_doc.para_shape(p.para_shape_id);
        if (!shape || lines.empty()) {
            return;
        }
        const BorderFill* bf = m_doc.border_fill(shape->border_fill_id);
        if (!bf) {
            return;
        }
        // A white fill counts as none, so a box is made only for a border line, a coloured fill or
        // a gradient of at least two colours.
        bool visible = bf->gradient_colors.size() >= 2 ||
                       (bf->fill_color != NO_COLOR && bf->fill_color != 0xFFFFFF);
        for (const auto& b : bf->borders) {
            visible = visible || b.type != 0;
        }
        if (!visible) {
            return;
        }
        const auto& off = shape->border_offsets;
        size_t i = 0;
        // Consecutive lines on one page merge into one extent, and a change of page starts the
        // next box.
        while (i < lines.size()) {
            size_t page = lines[i].page;
            int64_t top = lines[i].top;
            int64_t bottom = lines[i].bottom;
            for (; i < lines.size() && lines[i].page == page; ++i) {
                top = std::min<int64_t>(top, lines[i].top);
                bottom = std::max<int64_t>(bottom, lines[i].bottom);
            }
            CellBox box;
            box.paragraph = true;
            box.border_fill_id = shape->border_fill_id;
            // Offsets come in the order left, right, top, bottom and push the edges outwards. Left
            // 0 and width 42520 with margins of 1000 and offsets of 200 give x 800 and width
            // 40920.
            box.x = clamp_coord(int64_t{left} + shape->left_margin - off[0]);
            box.width = std::max(clamp_coord(int64_t{width} - shape->left_margin -
                                             shape->right_margin + off[0] + off[1]),
                                 0);
            box.y = clamp_coord(top - off[2]);
            box.height = std::max(clamp_coord(bottom - top + off[2] + off[3]), 0);
            if (page < m_out.pages.size() && room_on(page)) {
                m_out.pages[page].cells.push_back(box);
            }
        }
    }

    // Where an object's box starts, from its placement and the line it is anchored in.
    void object_origin(const Paragraph& p, const Control& c, const AnchorLine& a, int32_t& x,
                       int32_t& y) const {
        const ObjectPlacement& pl = c.placement;
        int64_t w = std::min<int64_t>(pl.width, MAX_COORD);
        int64_t h = std::min<int64_t>(pl.height, MAX_COORD);
        // An object 20000 wide on a line of 42520 leaves 22520 free: centred, it moves 11260 to
        // the right; right-aligned, 22520. One wider than the line starts at the line's left edge.
        // Offsets and outer margins are not applied here.
        if (pl.treat_as_char) {
            // Usually alone on its line: aligned as the paragraph is.
            const ParaShape* shape = m_doc.para_shape(p.para_shape_id);
            Alignment align = shape ? shape->alignment : Alignment::Left;
            int64_t free = std::max<int64_t>(int64_t{a.width} - w, 0);
            x = clamp_coord(a.x + (align == Alignment::Center  ? free / 2
                                   : align == Alignment::Right ? free
                                                               : 0));
            y = a.top;
            return;
        }
        // The anchor's page may have been made under other settings than the current ones, so its
        // saved body is used.
        const Body& body = m_page_info.empty() ? m_body : m_page_info[a.page].body;
        const PageLayout& page = m_out.pages[a.page];
        // The reference area, then the object aligned in it and moved by its offset.
        int64_t ref_top = a.para_top;
        int64_t ref_height = 0;
        // 0 measures from the paper, 1 from the body, and other values from the start of the
        // paragraph, which gives no height to align in.
        switch (pl.vert_rel_to) {
        case 0:
            ref_top = 0;
            ref_height = page.height;
            break;
        case 1:
            ref_top = body.top;
            ref_height = body.height;
            break;
        default:
            break;
        }
        int64_t ty = ref_top + pl.vert_offset;
        if (pl.vert_rel_to <= 1) {
            // 1 centres and 2 aligns to the bottom edge, where the offset counts upwards: on paper
            // 84188 high, an object of height 10000 with offset 2000 starts at 72188.
            if (pl.vert_align == 1) {
                ty = ref_top + (ref_height - h) / 2 + pl.vert_offset;
            } else if (pl.vert_align == 2) {
                ty = ref_top + ref_height - h - pl.vert_offset;
            }
        }
        int64_t ref_left = a.x;
        int64_t ref_width = a.width;
        // The same scheme across the page, with 2 for the column the flow is in and the anchor
        // line's own box for other values.
        switch (pl.horz_rel_to) {
        case 0:
            ref_left = 0;
            ref_width = page.width;
            break;
        case 1:
            ref_left = body.left;
            ref_width = body.width;
            break;
        case 2:
            ref_left = int64_t{body.left} + column_offset(m_col);
            ref_width = column_width(m_col);
            break;
        default:
            break;
        }
        int64_t tx = ref_left + pl.horz_offset;
        if (pl.horz_align == 1) {
            tx = ref_left + (ref_width - w) / 2 + pl.horz_offset;
        } else if (pl.horz_align == 2) {
            tx = ref_left + ref_width - w - pl.horz_offset;
        }
        // The left and top outer margins are added after alignment, so the result is the corner of
        // the object itself, inside its margins.
        x = clamp_coord(tx + pl.outer_margins[0]);
        y = clamp_coord(ty + pl.outer_margins[2]);
    }

    // A caption beside the object's box on the side it names, `gap` away.
    void place_caption(const Control& c, int32_t x, int32_t y, int32_t w, int32_t h, size_t page,
                       int depth) {
        int64_t gap = c.caption_gap;
        // Used for captions at the left or right: without a width of its own, the caption takes a
        // third of the object's, 3000 beside one of 9000. Captions above and below take the
        // object's full width.
        int64_t side_width = c.caption_width > 0 ? c.caption_width : std::max(w / 3, 1);
        int64_t fx = x;
        int64_t fy = int64_t{y} + h + gap;
        int64_t fw = w;
        // 0 is left, 1 right and 2 above; other values keep the position below that is set up
        // front.
        switch (c.caption_side) {
        case 0:
            fx = int64_t{x} - gap - side_width;
            fy = y;
            fw = side_width;
            break;
        case 1:
            fx = int64_t{x} + w + gap;
            fy = y;
            fw = side_width;
            break;
        case 2:
            // The caption has to end one gap above the object, so its start depends on the height
            // of its stored lines.
            fy = int64_t{y} - gap - content_height(c.paragraphs);
            break;
        default:
            break;
        }
        place_frame(c.paragraphs, clamp_coord(fx), clamp_coord(fy), std::max(clamp_coord(fw), 1),
                    page, depth + 1, false);
    }

    // Objects that take their lines for themselves (top and bottom wrapping), anchored in the
    // same paragraph, stack one below the other instead of covering each other.
    void flow_below_previous(const Control& c, const AnchorLine& a, int depth, int32_t& y) {
        const ObjectPlacement& pl = c.placement;
        // Only objects anchored in body text, with wrapping 3 and placed from their paragraph take
        // part; others neither move nor push.
        if (depth != 1 || pl.treat_as_char || pl.text_wrap != 3 || pl.vert_rel_to != 2) {
            return;
        }
        // An object is moved down, never up. A first one at 10000 with height 5000 and outer
        // margins of 300 above and below leaves the flow bottom at 15600, so a second one meant
        // for 12000 goes to 15600.
        if (a.page == m_flow_page && y < m_flow_bottom) {
            y = clamp_coord(m_flow_bottom);
        }
        m_flow_page = a.page;
        int64_t height = std::min<int64_t>(pl.height, MAX_COORD);
        m_flow_bottom = int64_t{y} + height + pl.outer_margins[2] + pl.outer_margins[3];
    }

    // Tables, shapes, pictures and equations are handled and other kinds ignored, so a caller may
    // pass whatever controls a paragraph has. A caption is placed after its object, one level
    // deeper.
    void place_object(const Paragraph& p, const Control& c, const AnchorLine& a, int depth,
                      bool may_paginate) {
        if (depth > MAX_DEPTH) {
            return;
        }
        if (c.kind == ControlKind::Table) {
            int32_t x = 0;
            int32_t y = 0;
            object_origin(p, c, a, x, y);
            flow_below_previous(c, a, depth, y);
            auto [last_page, bottom] = place_table(c.table, x, y, a.page, depth, may_paginate);
            if (!c.paragraphs.empty()) {
                // A caption below the table goes after its last row, on the page that row is on.
                bool below = c.caption_side == 3;
                // place_caption adds the object's height and the gap to the y it is given. The
                // table can be taller than its stored height or end on another page, so that
                // height is first taken off the real bottom of the last row.
                place_caption(c, x, below ? bottom - clamp_coord(c.placement.height) : y,
                              clamp_coord(c.placement.width), clamp_coord(c.placement.height),
                              below ? last_page : a.page, depth);
            }
        } else if (c.kind == ControlKind::Shape || c.kind == ControlKind::Picture ||
                   c.kind == ControlKind::Equation) {
            int32_t x = 0;
            int32_t y = 0;
            object_origin(p, c, a, x, y);
            flow_below_previous(c, a, depth, y);
            ObjectBox box;
            box.control = &c;
            box.x = x;
            box.y = y;
            box.width = clamp_coord(c.placement.width);
            box.height = clamp_coord(c.placement.height);
            box.behind_text = c.placement.text_wrap == 4;
            box.inline_object = c.placement.treat_as_char;
            // Without room for the box, its text and caption are left out with it.
            if (!room_on(a.page)) {
                return;
            }
            m_out.pages[a.page].objects.push_back(box);
            place_shape_text(c.shape, x, y, a.page, depth + 1);
            if (!c.paragraphs.empty()) {
                place_caption(c, x, y, box.width, box.height, a.page, depth);
            }
        }
    }

    // Text inside shapes sits in the shape's box (its transformed extent) less its margins.
    void place_shape_text(const Shape& s, int32_t ox, int32_t oy, size_t page, int depth) {
        if (depth > MAX_DEPTH) {
            return;
        }
        if (!s.paragraphs.empty()) {
            // All four corners go through the transform and their extremes form the box, since
            // rotation can make any corner the outermost: 4000 by 1000 turned by 90 degrees
            // becomes 1000 by 4000.
            double xs[4] = {0, double(s.original_width), double(s.original_width), 0};
            double ys[4] = {0, 0, double(s.original_height), double(s.original_height)};
            double left = 1e18, top = 1e18, right = -1e18, bottom = -1e18;
            for (int i = 0; i < 4; ++i) {
                double px = s.transform.apply_x(xs[i], ys[i]);
                double py = s.transform.apply_y(xs[i], ys[i]);
                left = std::min(left, px);
                right = std::max(right, px);
                top = std::min(top, py);
                bottom = std::max(bottom, py);
            }
            auto c64 = [](double v) {
                // Converting a double outside the integer's range is undefined, so the value is
                // limited first; infinities and NaN become 0.
                return std::isfinite(v) ? static_cast<int64_t>(std::clamp<double>(v, -1e9, 1e9)) : 0;
            };
            int64_t fx = int64_t{ox} + c64(left) + s.text_margins[0];
            int64_t fw = c64(right - left) - s.text_margins[0] - s.text_margins[1];
            int64_t inner_h = c64(bottom - top) - s.text_margins[2] - s.text_margins[3];
            int64_t content = content_height(s.paragraphs);
            int64_t offset = 0;
            // 1 centres the text and 2 sets it at the bottom. Text taller than the box keeps
            // offset 0 and runs over the lower edge instead of starting above the top.
            if (s.text_vertical_align == 1) {
                offset = std::max<int64_t>((inner_h - content) / 2, 0);
            } else if (s.text_vertical_align == 2) {
                offset = std::max<int64_t>(inner_h - content, 0);
            }
            int64_t fy = int64_t{oy} + c64(top) + s.text_margins[2] + offset;
            place_frame(s.paragraphs, clamp_coord(fx), clamp_coord(fy),
                        std::max(clamp_coord(fw), 1), page, depth + 1, false);
        }
        // Children get the same origin as their parent, since their own transforms carry their
        // place in it. Each level of grouping counts toward the depth limit.
        for (const auto& child : s.children) {
            place_shape_text(child, ox, oy, page, depth + 1);
        }
    }

    // Paragraphs laid out relative to a frame (cell, header, footer, text box); they stay on the
    // page the frame is on.
    void place_frame(const std::vector<Paragraph>& paragraphs, int32_t fx, int32_t fy,
                     int32_t width, size_t page, int depth, bool header_footer) {
        if (depth > MAX_DEPTH) {
            return;
        }
        // The next free position in the frame. It is the start for paragraphs whose lines are
        // broken here; stored segments bring their own positions, also counted from the frame's
        // top.
        int32_t next_vp = 0;
        for (const auto& p : paragraphs) {
            const auto& segs = segments(p, width, next_vp);
            const int32_t start_vp = next_vp;
            std::vector<AnchorLine> anchors;
            std::vector<LineExtent> extents;
            for (size_t i = 0; i < segs.size(); ++i) {
                const LineSegment& s = segs[i];
                int32_t top = clamp_coord(int64_t{fy} + s.vertical_pos);
                add_line(page, p, segs, i, fx, top, width, header_footer);
                extents.push_back(
                    {page, top, clamp_coord(int64_t{top} + std::max(s.line_height, 0))});
                anchors.push_back(
                    {std::min<uint32_t>(s.text_start, static_cast<uint32_t>(p.text.size())), page,
                     clamp_coord(int64_t{fx} + s.horizontal_start), top,
                     m_out.pages[page].lines.back().width,
                     clamp_coord(int64_t{fy} + std::min(start_vp, segs[0].vertical_pos))});
                next_vp = std::max(next_vp, clamp_coord(int64_t{s.vertical_pos} + s.line_height +
                                                        std::max(s.line_spacing, 0)));
            }
            if (anchors.empty()) {
                continue;
            }
            paragraph_border(p, extents, fx, width);
            for (const auto& c : p.controls) {
                const AnchorLine* a = &anchors.front();
                for (const auto& cand : anchors) {
                    if (cand.start <= c.position) {
                        a = &cand;
                    }
                }
                // The last argument is false because a table inside a frame stays whole on the
                // frame's page.
                place_object(p, c, *a, depth + 1, false);
            }
        }
    }

    // Returns the page of the table's last row and the bottom of that row.
    std::pair<size_t, int32_t> place_table(const Table& t, int32_t x, int32_t y, size_t page,
                                           int depth, bool may_paginate) {
        // Positions are relative to the table's corner, and each list holds one entry more than
        // there are tracks. A table without cells gives a single 0, so row_count is 0 and does not
        // wrap.
        auto cols = track_positions(t, true);
        auto rows = track_positions(t, false);
        const size_t row_count = rows.size() - 1;
        // Leading rows whose cells are all header cells repeat on every continuation page.
        size_t header_rows = 0;
        if (t.repeat_header) {
            // Counting stops at the first row where no cell starts or where one is not a header
            // cell, and at 16 rows at the latest.
            for (; header_rows < row_count && header_rows < 16; ++header_rows) {
                bool all = true;
                bool any = false;
                for (const auto& cell : t.cells) {
                    if (cell.row == header_rows) {
                        any = true;
                        all = all && cell.header;
                    }
                }
                if (!any || !all) {
                    break;
                }
            }
        }
        const int32_t header_height = header_rows > 0 ? rows[header_rows] : 0;
        // Rows run onto new pages where they would pass the bottom of the body.
        std::vector<size_t> row_page(row_count, page);
        // A row's place on its page is y + rows[r] + row_shift[r]; the shift stays 0 until the
        // table moves to another page.
        std::vector<int32_t> row_shift(row_count, 0);
        std::vector<std::pair<size_t, int32_t>> continuations; // page, shift of the header copy
        size_t current = page;
        int32_t shift = 0;
        bool moved = false;
        for (size_t r = 0; r < row_count; ++r) {
            int64_t top = int64_t{y} + rows[r] + shift;
            int64_t bottom = int64_t{y} + rows[r + 1] + shift;
            const Body& body = m_page_info[current].body;
            // A row moves when it would end below the body, but not when it already starts at the
            // top, as a new page would give it no more room. Header rows stay where the table
            // starts.
            if (may_paginate && !m_page_full && bottom > body.bottom() + BOTTOM_TOLERANCE &&
                top > body.top + BOTTOM_TOLERANCE && r >= header_rows) {
                new_page();
                if (m_page_full) {
                    break;
                }
                current = current_page();
                int32_t body_top = m_page_info[current].body.top;
                // Leave room for the repeated header unless it would not leave a row's room.
                int32_t repeat = header_rows > 0 && header_height < m_page_info[current].body.height / 2
                                     ? header_height
                                     : 0;
                // This shift puts row 0 of the header copy on the top of the body.
                if (repeat > 0) {
                    continuations.emplace_back(current, clamp_coord(int64_t{body_top} - y));
                }
                // A table at y 70000 with rows of 3000, in a body from 9920 to 75684, would end
                // row 1 at 76000. With row 0 repeated, the shift is 9920 + 3000 - 70000 - 3000 =
                // -60080, so row 1 starts at 12920, under the header copy at 9920. Without a
                // repeated header it is -63080, and row 1 starts at 9920.
                shift = clamp_coord(int64_t{body_top} + repeat - y - rows[r]);
                moved = true;
            }
            row_page[r] = current;
            row_shift[r] = shift;
        }
        auto place_cell = [&](const TableCell& cell, size_t cell_page, int32_t cell_shift) {
            size_t col_end = std::min<size_t>(size_t{cell.col} + cell.col_span, cols.size() - 1);
            size_t row_end = std::min<size_t>(size_t{cell.row} + cell.row_span, row_count);
            CellBox box;
            box.x = clamp_coord(int64_t{x} + cols[cell.col]);
            box.y = clamp_coord(int64_t{y} + rows[cell.row] + cell_shift);
            box.width = clamp_coord(int64_t{cols[col_end]} - cols[cell.col]);
            // The box covers the whole span in track positions, so a cell over several rows keeps
            // its full height on the page of its first row.
            box.height = clamp_coord(int64_t{rows[row_end]} - rows[cell.row]);
            box.border_fill_id = cell.border_fill_id;
            // A cell refused at a cap takes its text with it.
            if (!room_on(cell_page)) {
                return;
            }
            m_out.pages[cell_page].cells.push_back(box);

            int32_t inner_w =
                std::max(clamp_coord(int64_t{box.width} - cell.margins[0] - cell.margins[1]), 1);
            int32_t inner_h = clamp_coord(int64_t{box.height} - cell.margins[2] - cell.margins[3]);
            int32_t content = content_height(cell.paragraphs);
            int32_t offset = 0;
            // 1 centres and 2 aligns to the bottom: text of 1000 in an inner height of 3000 moves
            // down by 1000 or 2000. Text that is too tall starts at the top margin.
            if (cell.vertical_align == 1) {
                offset = std::max((inner_h - content) / 2, 0);
            } else if (cell.vertical_align == 2) {
                offset = std::max(inner_h - content, 0);
            }
            place_frame(cell.paragraphs, clamp_coord(int64_t{box.x} + cell.margins[0]),
                        clamp_coord(int64_t{box.y} + cell.margins[2] + offset), inner_w, cell_page,
                        depth + 1, false);
        };
        for (const auto& cell : t.cells) {
            if (cell.row >= row_count || cell.col + 1 >= static_cast<int>(cols.size())) {
                continue;
            }
            place_cell(cell, row_page[cell.row], row_shift[cell.row]);
        }
        // Header copies are full boxes with their text, placed once for each continuation page and
        // counted toward the caps like other cells.
        for (const auto& [cont_page, cont_shift] : continuations) {
            for (const auto& cell : t.cells) {
                if (cell.row < header_rows && cell.col + 1 < static_cast<int>(cols.size())) {
                    place_cell(cell, cont_page, cont_shift);
                }
            }
        }
        if (moved) {
            // The following text continues on the last page of the table; the file's vertical
            // positions drop there once more, which must not start yet another page.
            m_carry = true;
            m_page_has_content = true;
        }
        // A table without rows ends where it starts.
        if (row_count == 0) {
            return {page, y};
        }
        return {row_page[row_count - 1],
                clamp_coord(int64_t{y} + rows[row_count] + row_shift[row_count - 1])};
    }

    // Filled in two steps: new_page copies the settings in force, then body_paragraph adds
    // footnotes, hiding, and header and footer changes as it meets them.
    struct PageInfo {
        PageDef def;
        Body body;
        std::array<const Control*, 3> header{};
        std::array<const Control*, 3> footer{};
        std::array<const std::vector<Paragraph>*, 3> masters{};
        std::vector<const Control*> footnotes;
        const Control* page_number = nullptr;
        // The bits tested are 1 for the header, 2 for the footer, 4 for the master page, 8 for the
        // page border and 32 for the page number.
        uint8_t hide = 0; // what page hiding leaves out on this page
        const Section* section = nullptr;
    };

    // Even or odd goes by the printed number, not the page's index, and an empty slot falls back
    // to the one for both.
    static const Control* pick(const std::array<const Control*, 3>& slots, uint32_t number) {
        const Control* specific =
            slots[number % 2 == 0 ? size_t(PageApply::Even) : size_t(PageApply::Odd)];
        return specific ? specific : slots[size_t(PageApply::Both)];
    }

    // A separator rule and the notes under it; returns the bottom of the last note.
    int64_t place_notes(const std::vector<const Control*>& notes, const NoteShape& shape,
                        int32_t left, int64_t top, int32_t width, size_t page) {
        // The rule needs a style and a positive length, and is cut to the width available.
        if (shape.line_style != 0 && shape.separator_length > 0) {
            int64_t y = top + shape.space_above;
            RuleBox rule;
            rule.x1 = left;
            rule.x2 = clamp_coord(int64_t{left} + std::min(shape.separator_length, width));
            rule.y1 = rule.y2 = clamp_coord(y);
            rule.width = shape.line_width;
            rule.color = shape.line_color;
            rule.style = shape.line_style;
            m_out.pages[page].rules.push_back(rule);
        }
        // The spaces above and below apply with or without a rule, so the notes start at the same
        // height either way.
        int64_t y = top + shape.space_above + shape.space_below;
        for (const Control* note : notes) {
            place_frame(note->paragraphs, left, clamp_coord(y), width, page, 1, false);
            y += content_height(note->paragraphs) + shape.space_between;
        }
        return y;
    }

    static int64_t notes_height(const std::vector<const Control*>& notes, const NoteShape& shape) {
        // Must add up exactly as place_notes does, or footnotes would miss the bottom of the body.
        // Spaces of 850 and 567 and two notes of 1000, each followed by 283, give 3983. Over a
        // body bottom of 75684 that starts at 71701: the first text is at 73118, the second at
        // 74401, and the last gap ends on 75684.
        int64_t h = int64_t{shape.space_above} + shape.space_below;
        for (const Control* note : notes) {
            h += content_height(note->paragraphs) + shape.space_between;
        }
        return h;
    }

    // Endnotes start a page of their own after the document, as the writer's own page 1 of a
    // one-page document with endnotes shows none of them.
    void place_endnotes() {
        if (m_endnotes.empty() || m_out.pages.empty() || !m_section) {
            return;
        }
        // The page takes the last section's setup, and gets its header and footer in the pass that
        // follows.
        new_page();
        if (m_page_full) {
            return;
        }
        size_t page = current_page();
        const Body& body = m_page_info[page].body;
        // A copy, so the changes below leave the section's own shape alone. The last section's
        // shape serves the endnotes of the whole document.
        NoteShape shape = m_section->endnote_shape;
        shape.space_above = 0; // no separator needed above text that starts the page
        shape.line_style = 0;
        place_notes(m_endnotes, shape, body.left, body.top, body.width, page);
    }

    // The page's border and fill, under everything else on the page.
    void page_border(size_t i, const PageInfo& info) {
        uint32_t number = m_out.pages[i].number;
        const auto& borders = info.section->page_borders;
        const PageBorder* b = &borders[number % 2 == 0 ? size_t(PageApply::Even)
                                                       : size_t(PageApply::Odd)];
        // An even or odd entry without a border fill gives way to the one for both.
        if (b->border_fill_id == 0) {
            b = &borders[size_t(PageApply::Both)];
        }
        const BorderFill* bf = m_doc.border_fill(b->border_fill_id);
        if (!bf) {
            return;
        }
        bool visible = bf->gradient_colors.size() >= 2 ||
                       (bf->fill_color != NO_COLOR && bf->fill_color != 0xFFFFFF);
        for (const auto& line : bf->borders) {
            visible = visible || line.type != 0;
        }
        if (!visible) {
            return;
        }
        const PageLayout& page = m_out.pages[i];
        const Body& body = info.body;
        // Measured from the paper, offsets go inwards from the sheet's edges; measured from the
        // body, they go outwards. With offsets of 1417, paper 59528 wide gives 1417 to 58111,
        // while a body from 8504 to 51024 gives 7087 to 52441.
        int64_t left = b->from_paper ? b->offsets[0] : int64_t{body.left} - b->offsets[0];
        int64_t top = b->from_paper ? b->offsets[2] : int64_t{body.top} - b->offsets[2];
        int64_t right = b->from_paper ? int64_t{page.width} - b->offsets[1]
                                      : int64_t{body.left} + body.width + b->offsets[1];
        int64_t bottom = b->from_paper ? int64_t{page.height} - b->offsets[3]
                                       : int64_t{body.bottom()} + b->offsets[3];
        CellBox box;
        box.paragraph = true;
        box.border_fill_id = b->border_fill_id;
        box.x = clamp_coord(left);
        box.y = clamp_coord(top);
        box.width = std::max(clamp_coord(right - left), 0);
        box.height = std::max(clamp_coord(bottom - top), 0);
        auto& cells = m_out.pages[i].cells;
        // Put ahead of the cells that the body pass has already placed. It does not go through
        // room_on, so it is not counted toward the caps.
        cells.insert(cells.begin(), box);
    }

    // A positioned page number: "- 3 -" centred in the footer area, for instance.
    void place_page_number(size_t i, const Control& c) {
        const PageInfo& info = m_page_info[i];
        const PageDef& d = info.def;
        uint8_t pos = c.number_position;
        bool odd = m_out.pages[i].number % 2 == 1;
        // 7 and 8 are on the right of odd pages and the left of even ones; 9 and 10 are the mirror
        // image. They are mapped onto 1 to 3, the left, centre and right of the top, or 4 to 6,
        // the same along the bottom.
        if (pos == 7 || pos == 9) { // outside / inside top
            pos = (pos == 7) == odd ? 3 : 1;
        } else if (pos == 8 || pos == 10) {
            pos = (pos == 8) == odd ? 6 : 4;
        }
        // Other values, 0 among them, place no number.
        if (pos < 1 || pos > 6) {
            return;
        }
        LooseText t;
        std::u16string number = format_number(m_out.pages[i].number, c.number_format);
        // Characters below 32 count as not set. The order is side character, space, prefix,
        // number, suffix, space, side character, so the prefix and suffix touch the number while
        // the side characters stand apart.
        if (c.number_side_char >= 32) {
            t.text.push_back(c.number_side_char);
            t.text.push_back(u' ');
        }
        if (c.number_prefix >= 32) {
            t.text.push_back(c.number_prefix);
        }
        t.text += number;
        if (c.number_suffix >= 32) {
            t.text.push_back(c.number_suffix);
        }
        if (c.number_side_char >= 32) {
            t.text.push_back(u' ');
            t.text.push_back(c.number_side_char);
        }
        // Positions 1 to 6 fold onto columns 0 to 2: 5 gives 4 % 3 = 1, the middle. The anchor and
        // x take the same column, so the text starts at the left edge, is centred on the middle or
        // ends at the right edge.
        int32_t column = (pos - 1) % 3;
        t.anchor = static_cast<uint8_t>(column);
        t.x = column == 0   ? info.body.left
              : column == 1 ? clamp_coord(int64_t{info.body.left} + info.body.width / 2)
                            : clamp_coord(int64_t{info.body.left} + info.body.width);
        // Centred in the header or footer area, on a 10 pt line.
        t.baseline = pos <= 3 ? clamp_coord(int64_t{d.margin_top} + d.margin_header / 2 + 350)
                              : clamp_coord(int64_t{d.paper_height()} - d.margin_bottom -
                                            d.margin_footer / 2 + 350);
        m_out.pages[i].texts.push_back(std::move(t));
    }

    // Runs once the body is done, when the printed numbers, footnotes and hiding bits of the pages
    // are final. It goes through the pages by index and adds to each from its saved settings.
    void finish_headers_footers() {
        for (size_t i = 0; i < m_out.pages.size() && !m_out.error; ++i) {
            const PageInfo& info = m_page_info[i];
            const PageDef& d = info.def;
            uint32_t number = m_out.pages[i].number;
            // Objects placed relative to a column take their offsets and widths from m_body, so it
            // must be this page's body, not that of the last section.
            m_body = info.body;
            const auto* master = info.masters[number % 2 == 0 ? size_t(PageApply::Even)
                                                               : size_t(PageApply::Odd)];
            // The same fallback as in pick: the master page for both serves where the even or odd
            // one is absent.
            if (!master) {
                master = info.masters[size_t(PageApply::Both)];
            }
            if (info.hide & 4) {
                master = nullptr;
            }
            if (info.section && !(info.hide & 8)) {
                page_border(i, info);
            }
            if (master) {
                place_frame(*master, info.body.left, info.body.top, info.body.width, i, 1, true);
            }
            const Control* h = (info.hide & 1) ? nullptr : pick(info.header, number);
            if (h) {
                place_frame(h->paragraphs, info.body.left, clamp_coord(d.margin_top),
                            info.body.width, i, 1, true);
            }
            if (!info.footnotes.empty() && info.section) {
                const NoteShape& shape = info.section->footnote_shape;
                // Notes are fixed at the bottom of the body, so the more there are, the higher the
                // block begins.
                int64_t top = int64_t{info.body.bottom()} - notes_height(info.footnotes, shape);
                place_notes(info.footnotes, shape, info.body.left, top, info.body.width, i);
            }
            if (info.page_number && !(info.hide & 32)) {
                place_page_number(i, *info.page_number);
            }
            // A footer of 1000 in an area of 4252, on paper 84188 high with a bottom margin of
            // 4252, starts at 84188 - 4252 - 1000 = 78936. One taller than its area starts at the
            // area's top and runs down past it.
            const Control* f = (info.hide & 2) ? nullptr : pick(info.footer, number);
            if (f) {
                // Footers sit on the bottom of their area and grow upwards.
                int64_t y = int64_t{d.paper_height()} - d.margin_bottom -
                            std::min<int64_t>(content_height(f->paragraphs), d.margin_footer);
                place_frame(f->paragraphs, info.body.left, clamp_coord(y), info.body.width, i, 1,
                            true);
            }
        }
    }

    const Document& m_doc;
    TextMeasurer& m_measurer;
    Pagination& m_out;
    std::vector<PageInfo> m_page_info;

    PageDef m_page_def;
    Body m_body;
    // Set at the start of a section and replaced by column controls in the text.
    ColumnDef m_columns;
    // Indexed by PageApply; a new control replaces its own slot and leaves the other two.
    std::array<const Control*, 3> m_header{};
    std::array<const Control*, 3> m_footer{};
    std::array<const std::vector<Paragraph>*, 3> m_masters{};
    std::vector<const Control*> m_endnotes;
    const Control* m_page_number = nullptr;
    const Section* m_section = nullptr;
    uint32_t m_next_number = 1;
    size_t m_col = 0;
    // Top and bottom of the current zone, measured from the top of the body. The top goes negative
    // when a line is moved to a new page in the middle of a zone.
    int32_t m_zone_top = 0;
    int32_t m_zone_bottom = 0;
    int32_t m_last_vp = 0;
    bool m_have_last = false;
    bool m_page_has_content = false;
    bool m_carry = false;
    // Set by fail and not cleared again: layout does not resume after a cap.
    bool m_page_full = false;
    size_t m_boxes = 0;
    // Code units handed to line breaking so far, repeats included.
    size_t m_synthesized_units = 0;
    int64_t m_flow_bottom = 0;
    size_t m_flow_page = 0;
};

} // namespace

// The result points into the document, which must outlive it and stay where it is. Lines also
// point to heads in the result itself; those pointers survive the return, because moving an
// unordered_map keeps the addresses of its elements.
Pagination paginate(const Document& document, TextMeasurer& measurer) {
    Pagination out;
    Paginator(document, measurer, out).run();
    return out;
}

} // namespace lumadoc::engine
