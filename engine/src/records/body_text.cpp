/*
 * Turns the flat record list of one body-text section into a Section tree. Nesting is given by a
 * level number on each record: children follow their parent at a higher level, while a list's
 * paragraphs share the level of their LIST_HEADER. SectionParser walks the records with one shared
 * cursor; paragraphs() hands control headers to control(), which hands drawings to
 * shape_component(), and both come back to paragraphs() for nested text. ReadBudget is charged on
 * the way, and a refusal moves the cursor to the end, so the open loops finish and what was read
 * so far is returned.
 */
#include <algorithm>

#include "container/byte_reader.hpp"
#include "model/limits.hpp"
#include "model/unicode.hpp"
#include "records/hwp5_parts.hpp"
#include "records/tags.hpp"

namespace lumadoc::engine {
namespace {

// Tables in text boxes in table cells nest only a few levels in real documents; the limit
// bounds recursion on hostile input.
constexpr int MAX_NESTING = 24;

// The first letter ends up in the top byte of the id, which the '%' test for fields in kind_for()
// relies on.
constexpr uint32_t ID_SECD = make_ctrl_id('s', 'e', 'c', 'd');
constexpr uint32_t ID_COLD = make_ctrl_id('c', 'o', 'l', 'd');
constexpr uint32_t ID_TABLE = make_ctrl_id('t', 'b', 'l', ' ');
constexpr uint32_t ID_GSO = make_ctrl_id('g', 's', 'o', ' ');
constexpr uint32_t ID_EQUATION = make_ctrl_id('e', 'q', 'e', 'd');
constexpr uint32_t ID_HEADER = make_ctrl_id('h', 'e', 'a', 'd');
constexpr uint32_t ID_FOOTER = make_ctrl_id('f', 'o', 'o', 't');
constexpr uint32_t ID_FOOTNOTE = make_ctrl_id('f', 'n', ' ', ' ');
constexpr uint32_t ID_ENDNOTE = make_ctrl_id('e', 'n', ' ', ' ');
constexpr uint32_t ID_AUTO_NUMBER = make_ctrl_id('a', 't', 'n', 'o');
constexpr uint32_t ID_PAGE_NUMBER_POS = make_ctrl_id('p', 'g', 'n', 'p');

// Picture is not among the results: a picture arrives as a 'gso ' control, and control() changes
// its kind once the shape component has shown what it holds.
ControlKind kind_for(uint32_t id) {
    switch (id) {
    case ID_SECD:
        return ControlKind::SectionDef;
    case ID_COLD:
        return ControlKind::ColumnDef;
    case ID_TABLE:
        return ControlKind::Table;
    case ID_GSO:
        return ControlKind::Shape;
    case ID_EQUATION:
        return ControlKind::Equation;
    case ID_HEADER:
        return ControlKind::Header;
    case ID_FOOTER:
        return ControlKind::Footer;
    case ID_FOOTNOTE:
        return ControlKind::Footnote;
    case ID_ENDNOTE:
        return ControlKind::Endnote;
    case ID_AUTO_NUMBER:
        return ControlKind::AutoNumber;
    case ID_PAGE_NUMBER_POS:
        return ControlKind::PageNumberPosition;
    case make_ctrl_id('p', 'g', 'h', 'd'):
        return ControlKind::PageHiding;
    case make_ctrl_id('n', 'w', 'n', 'o'):
        return ControlKind::NewNumber;
    default:
        // Fields are '%' followed by three letters.
        return (id >> 24) == '%' ? ControlKind::Field : ControlKind::Other;
    }
}

// Reads the fields in stored order, so the calls must not be reordered. Example: attr 0x200011 has
// bit 0 set (treat_as_char), gives 2 for vert_rel_to from bits 3-4, and gives index 1 from bits
// 21-23, which WRAPS turns into 3.
ObjectPlacement read_placement(ByteReader& r) {
    ObjectPlacement p;
    uint32_t attr = r.u32();
    p.treat_as_char = attr & 0x1;
    p.vert_rel_to = static_cast<uint8_t>((attr >> 3) & 0x3);
    p.horz_rel_to = static_cast<uint8_t>((attr >> 8) & 0x3);
    // Square, top and bottom, behind text, in front of text: stored as the model numbers them.
    static constexpr uint8_t WRAPS[8] = {0, 3, 4, 5, 0, 0, 0, 0};
    // The mask keeps the index within 0-7, so the eight entries cover every stored value; the last
    // four fall back to 0.
    p.text_wrap = WRAPS[(attr >> 21) & 0x7];
    p.vert_align = static_cast<uint8_t>((attr >> 5) & 0x7);
    p.horz_align = static_cast<uint8_t>((attr >> 10) & 0x7);
    p.vert_offset = r.i32();
    p.horz_offset = r.i32();
    p.width = r.u32();
    p.height = r.u32();
    p.z_order = r.i32();
    for (auto& m : p.outer_margins) {
        m = r.i16();
    }
    return p;
}

// Example: attribute word 0x1008 has kind 0, a count of 2 in bits 2-9 and bit 12 set for equal
// widths, so no width and gap pairs are read and the second attribute word comes right after the
// gap.
ColumnDef read_column_def(ByteReader& r) {
    ColumnDef c;
    uint16_t attr = r.u16();
    uint32_t kind = attr & 0x3;
    // Two bits can hold 3, which is treated as Normal instead of being cast to the enum.
    c.kind = kind <= 2 ? static_cast<ColumnKind>(kind) : ColumnKind::Normal;
    c.count = static_cast<uint16_t>((attr >> 2) & 0xFF);
    // A stored count of zero becomes one, so a column definition has at least one column.
    if (c.count == 0) {
        c.count = 1;
    }
    c.same_width = attr & (1u << 12);
    c.gap = r.i16();
    if (!c.same_width && c.count > 1) {
        // Width and gap pairs, one per column.
        for (uint16_t i = 0; i < c.count && r.has(4); ++i) {
            // Both lists grow together and stay equally long, but a short record ends the loop
            // early, so they can hold fewer entries than count.
            c.widths.push_back(r.u16());
            c.gaps.push_back(r.u16());
        }
    }
    r.u16(); // second attribute word
    c.separator.type = r.u8();
    c.separator.width = r.u8();
    c.separator.color = colorref_to_rgb(r.u32());
    return c;
}


// Groups nest only a few levels in real documents.
constexpr int MAX_SHAPE_DEPTH = 16;
// Bounds the scale and rotation pairs that shape_component() composes, whatever count the record
// gives.
constexpr size_t MAX_MATRIX_PAIRS = 64;
constexpr size_t MAX_POINTS = 1u << 16;

// Ids found at the start of a SHAPE_COMPONENT payload. They are separate from the control ids
// above: a drawing's control header carries 'gso ', and its component record then tells which
// shape it is.
constexpr uint32_t ID_PICTURE = make_ctrl_id('$', 'p', 'i', 'c');
constexpr uint32_t ID_RECTANGLE = make_ctrl_id('$', 'r', 'e', 'c');
constexpr uint32_t ID_LINE = make_ctrl_id('$', 'l', 'i', 'n');
constexpr uint32_t ID_ELLIPSE = make_ctrl_id('$', 'e', 'l', 'l');
constexpr uint32_t ID_ARC = make_ctrl_id('$', 'a', 'r', 'c');
constexpr uint32_t ID_POLYGON = make_ctrl_id('$', 'p', 'o', 'l');
constexpr uint32_t ID_CURVE = make_ctrl_id('$', 'c', 'u', 'r');
constexpr uint32_t ID_CONNECTOR = make_ctrl_id('$', 'c', 'o', 'l');
constexpr uint32_t ID_CONTAINER = make_ctrl_id('$', 'c', 'o', 'n');
constexpr uint32_t ID_OLE = make_ctrl_id('$', 'o', 'l', 'e');
constexpr uint32_t ID_TEXTART = make_ctrl_id('$', 't', 'a', 't');

// Connectors are treated as plain lines. Unknown ids give Other and never None, because control()
// takes None to mean that no component has been read yet.
ShapeType shape_type_for(uint32_t id) {
    switch (id) {
    case ID_PICTURE:
        return ShapeType::Picture;
    case ID_RECTANGLE:
        return ShapeType::Rectangle;
    case ID_LINE:
    case ID_CONNECTOR:
        return ShapeType::Line;
    case ID_ELLIPSE:
        return ShapeType::Ellipse;
    case ID_ARC:
        return ShapeType::Arc;
    case ID_POLYGON:
        return ShapeType::Polygon;
    case ID_CURVE:
        return ShapeType::Curve;
    case ID_CONTAINER:
        return ShapeType::Group;
    case ID_OLE:
        return ShapeType::Ole;
    case ID_TEXTART:
        return ShapeType::TextArt;
    default:
        return ShapeType::Other;
    }
}

// The six doubles are stored row by row, a, c, e and then b, d, f, so the read order differs from
// the alphabetical one. The flips in shape_component() show e and f in use as the x and y offsets.
Affine read_matrix(ByteReader& r) {
    Affine m;
    m.a = r.f64();
    m.c = r.f64();
    m.e = r.f64();
    m.b = r.f64();
    m.d = r.f64();
    m.f = r.f64();
    return m;
}

ShapePoint read_point(ByteReader& r) {
    ShapePoint p;
    p.x = r.i32();
    p.y = r.i32();
    return p;
}

// Consumes 13 bytes and leaves the reader at the fill data. Example: attr 0x40000401 gives style 1
// from bits 0-5, head 1 from bits 10-15 and a filled head from bit 30; bits 6-9 are ignored.
void read_line_info(ByteReader& r, ShapeLine& line) {
    line.color = colorref_to_rgb(r.u32());
    line.width = r.i32();
    uint32_t attr = r.u32();
    line.style = static_cast<uint8_t>(attr & 0x3F);
    line.head = static_cast<uint8_t>((attr >> 10) & 0x3F);
    line.tail = static_cast<uint8_t>((attr >> 16) & 0x3F);
    line.head_size = static_cast<uint8_t>((attr >> 22) & 0xF);
    line.tail_size = static_cast<uint8_t>((attr >> 26) & 0xF);
    line.head_filled = attr & (1u << 30);
    line.tail_filled = attr & (1u << 31);
    r.u8(); // outline style
}

// The kind is a set of flags, so several parts can be present at once. They are stored as colour,
// gradient, image, which is why bit 0x4 is handled before bit 0x2.
void read_fill_info(ByteReader& r, ShapeFill& fill) {
    uint32_t kind = r.u32();
    if (kind & 0x1) {
        fill.color = colorref_to_rgb(r.u32());
        fill.pattern_color = colorref_to_rgb(r.u32());
        fill.pattern = r.i32();
    }
    if (kind & 0x4) {
        Gradient& g = fill.gradient;
        g.kind = r.u8();
        g.angle = r.i32();
        g.center_x = r.i32();
        g.center_y = r.i32();
        r.i32(); // blur
        uint32_t count = r.u32();
        // The count decides how many entries the loops below append, so it is checked before they
        // run.
        if (count > 64 || r.overrun()) {
            return;
        }
        // Positions are stored for three or more colours; with one or two the list stays empty and
        // the colours follow directly.
        if (count > 2) {
            for (uint32_t i = 0; i < count; ++i) {
                g.positions.push_back(r.i32());
            }
        }
        for (uint32_t i = 0; i < count; ++i) {
            g.colors.push_back(colorref_to_rgb(r.u32()));
        }
    }
    if (kind & 0x2) {
        r.u8(); // image fill mode
        r.i8(); // brightness
        r.i8(); // contrast
        r.u8(); // effect
        fill.image_bin_id = r.u16();
    }
    // A length-prefixed block that is passed over. The length is cut to what remains, so a too
    // large value ends at the end of the payload.
    uint32_t extra = r.u32();
    r.skip(std::min<size_t>(extra, r.remaining()));
    if (r.has(1)) {
        fill.alpha = r.u8();
    }
    // Drops the colours of a gradient that may be only partly read; the other fill fields keep
    // what they were given.
    if (r.overrun()) {
        fill.gradient.colors.clear();
    }
}

// The four fields take 16 bytes. With fewer left, the shadow keeps the values it had, since
// nothing is read at all.
void read_shadow(ByteReader& r, ShapeShadow& shadow) {
    if (!r.has(16)) {
        return;
    }
    // Clamped before the cast: 256 becomes 255, where a bare cast to eight bits would turn it into
    // 0.
    shadow.kind = static_cast<uint8_t>(std::min<uint32_t>(r.u32(), 255));
    shadow.color = colorref_to_rgb(r.u32());
    shadow.offset_x = r.i32();
    shadow.offset_y = r.i32();
}

PageDef read_page_def(std::span<const uint8_t> payload) {
    ByteReader r(payload);
    PageDef p;
    p.width = r.u32();
    p.height = r.u32();
    p.margin_left = r.u32();
    p.margin_right = r.u32();
    p.margin_top = r.u32();
    p.margin_bottom = r.u32();
    p.margin_header = r.u32();
    p.margin_footer = r.u32();
    p.gutter = r.u32();
    p.landscape = r.u32() & 0x1;
    // A short record or a zero side gives the default page as a whole, so a half-read size is
    // never combined with real margins.
    if (r.overrun() || p.width == 0 || p.height == 0) {
        return PageDef{};
    }
    return p;
}

// Recursive descent over the records, with m_i as the one cursor. The methods are entered with the
// cursor on their first record and move it themselves, except shape_record() and
// read_paragraph_header(), whose callers advance it. A loop that handles a record without
// advancing would never end.
class SectionParser {
public:
    // Both arguments are kept by reference and must outlive the parser. Records are never
    // modified, so references to them stay valid while the cursor moves on.
    SectionParser(const std::vector<Record>& records, ReadBudget& budget)
        : m_records(records), m_budget(budget) {}

    // Top-level paragraphs are those at level 0; other records found here are skipped one at a
    // time. The section is moved out at the end, so a parser is good for one run.
    Section run() {
        while (m_i < m_records.size()) {
            const Record& r = m_records[m_i];
            if (r.tag == tag::PARA_HEADER && r.level == 0) {
                auto paras = paragraphs(0, 0);
                for (auto& p : paras) {
                    m_section.paragraphs.push_back(std::move(p));
                }
            } else {
                ++m_i;
            }
        }
        return std::move(m_section);
    }

private:
    // Needs a cursor that is still inside the list, so test more() or a bound such as end in
    // control() first, and again after anything that may have called stop().
    const Record& rec() const { return m_records[m_i]; }
    bool more() const { return m_i < m_records.size(); }
    // Over a cap: every loop ends, as if the records ran out.
    void stop() { m_i = m_records.size(); }

    std::vector<Paragraph> paragraphs(uint16_t level, int depth);
    void control(Control& c, int depth);
    void read_paragraph_header(Paragraph& p, std::span<const uint8_t> payload);
    void shape_component(Shape& s, int depth);
    void shape_record(Shape& s, const Record& r);

    const std::vector<Record>& m_records;
    ReadBudget& m_budget;
    size_t m_i = 0;
    Section m_section;
    // Set when the first section definition has been read with its whole subtree. Later
    // definitions in the same section then leave page, notes, borders and master pages alone.
    bool m_have_section_def = false;
    bool m_have_columns = false;
    // Next master page slot to fill: 0 both, 1 even, 2 odd, and 3 when none is left.
    size_t m_next_master = 0;
    // Note shapes seen so far: the first is for footnotes, the second for endnotes, and further
    // ones are ignored.
    int m_note_shapes = 0;
    size_t m_page_borders = 0; // both, even, odd, in that order
};

// The first eight bytes are not used but must be consumed to reach the shape id. Whatever follows
// the break type is left unread.
void SectionParser::read_paragraph_header(Paragraph& p, std::span<const uint8_t> payload) {
    ByteReader r(payload);
    r.u32(); // character count; the text record is authoritative
    r.u32(); // control mask
    p.para_shape_id = r.u16();
    p.style_id = r.u8();
    p.break_type = r.u8();
}

// Reads consecutive paragraphs at one level, each with its deeper records. The run ends at the
// first record with another level or tag; since a table cell's LIST_HEADER has the same level as
// its paragraphs, the next cell's header ends the current cell. The depth is passed on to
// control(), which enforces the nesting limit.
std::vector<Paragraph> SectionParser::paragraphs(uint16_t level, int depth) {
    std::vector<Paragraph> out;
    while (more() && rec().level == level && rec().tag == tag::PARA_HEADER) {
        if (!m_budget.paragraphs()) {
            stop();
            break;
        }
        Paragraph p;
        read_paragraph_header(p, rec().payload);
        ++m_i;
        while (more() && rec().level > level) {
            const Record& r = rec();
            if (r.level != level + 1) {
                ++m_i; // stray deeper record
                continue;
            }
            switch (r.tag) {
            case tag::PARA_TEXT: {
                if (!m_budget.text_units(r.payload.size() / 2)) {
                    // The break leaves only the switch. The record loop then ends because more()
                    // is false, and the paragraph is still completed below and returned with what
                    // it has.
                    stop();
                    break;
                }
                // A second text record for the same paragraph replaces the first instead of adding
                // to it.
                p.text.clear();
                p.text.reserve(r.payload.size() / 2);
                // Takes whole 16-bit units only: a payload of 5 bytes gives 2 units and the last
                // byte is dropped.
                for (size_t k = 0; k + 1 < r.payload.size(); k += 2) {
                    p.text.push_back(static_cast<char16_t>(load_u16(r.payload.data() + k)));
                }
                ++m_i;
                break;
            }
            case tag::PARA_CHAR_SHAPE: {
                if (!m_budget.char_runs(r.payload.size() / 8)) {
                    stop();
                    break;
                }
                ByteReader cr(r.payload);
                // Each run takes 8 bytes, an incomplete one at the end is ignored, and the budget
                // was charged for the same rounded-down number.
                while (cr.has(8)) {
                    CharShapeRun run;
                    run.start = cr.u32();
                    run.char_shape_id = cr.u32();
                    p.char_runs.push_back(run);
                }
                ++m_i;
                break;
            }
            case tag::PARA_LINE_SEG: {
                if (!m_budget.line_segments(r.payload.size() / 36)) {
                    stop();
                    break;
                }
                ByteReader lr(r.payload);
                // A segment is nine 4-byte fields, 36 bytes. A payload of 80 bytes gives two
                // segments and leaves 8 bytes unread.
                while (lr.has(36)) {
                    LineSegment s;
                    s.text_start = lr.u32();
                    s.vertical_pos = lr.i32();
                    s.line_height = lr.i32();
                    s.text_height = lr.i32();
                    s.baseline = lr.i32();
                    s.line_spacing = lr.i32();
                    s.horizontal_start = lr.i32();
                    s.segment_width = lr.i32();
                    s.flags = lr.u32();
                    p.line_segments.push_back(s);
                }
                ++m_i;
                break;
            }
            case tag::CTRL_HEADER: {
                Control c;
                // No ++m_i here: control() consumes the header and its subtree, and a further step
                // would lose the record after it.
                control(c, depth);
                p.controls.push_back(std::move(c));
                break;
            }
            default:
                ++m_i;
                break;
            }
        }
        // Guarantees a closing paragraph mark, so the text is never empty and size() - 1 below
        // cannot wrap around.
        if (p.text.empty() || p.text.back() != ctrl_char::PARA_END) {
            p.text.push_back(ctrl_char::PARA_END);
        }
        // Extended controls in the text pair with the CTRL_HEADER records in order.
        size_t next = 0;
        // Steps over the text by control width, so the extra units a wide control occupies are not
        // taken for characters. If control_width() gives 8 for a control at index 0, the next unit
        // examined is at index 8.
        for (size_t k = 0; k < p.text.size();) {
            char16_t u = p.text[k];
            // Characters without a matching header are passed over once the controls run out.
            if (u < 32 && has_control_object(u) && next < p.controls.size()) {
                p.controls[next++].position = static_cast<uint32_t>(k);
            }
            k += u < 32 ? control_width(u) : 1;
        }
        // Controls without a matching character are placed on the closing paragraph mark: with 5
        // units of text they get position 4.
        for (; next < p.controls.size(); ++next) {
            p.controls[next].position = static_cast<uint32_t>(p.text.size() - 1);
        }
        out.push_back(std::move(p));
    }
    return out;
}


// A SHAPE_COMPONENT record and its subtree: the shape's geometry, then its own record (picture,
// rectangle ...), its text box, and for groups the child components.
void SectionParser::shape_component(Shape& s, int depth) {
    const Record& head = rec();
    const uint16_t level = head.level;
    ByteReader r(head.payload);
    uint32_t id = r.u32();
    // Top-level components repeat their id.
    if (head.payload.size() >= 8 && load_u32(head.payload.data() + 4) == id) {
        r.u32();
    }
    s.type = shape_type_for(id);
    r.i32(); // offset in the group: already part of the matrices
    r.i32();
    r.u16(); // group level
    r.u16(); // local version
    // Limited before the cast, so the signed result cannot be negative: 0xFFFFFFFF becomes
    // 268435456, not -1.
    s.original_width = static_cast<int32_t>(std::min<uint32_t>(r.u32(), 1u << 28));
    s.original_height = static_cast<int32_t>(std::min<uint32_t>(r.u32(), 1u << 28));
    r.u32(); // current size: the matrices give it
    r.u32();
    uint32_t flip = r.u32();
    r.i16(); // rotation angle and centre: part of the matrices
    r.i32();
    r.i32();
    size_t pairs = std::min<size_t>(r.u16(), MAX_MATRIX_PAIRS);
    // The first matrix is the outermost map. Each pair read after it is put in front, so the last
    // pair in the record is the first to act on a point.
    Affine m = read_matrix(r);
    for (size_t i = 0; i < pairs && !r.overrun(); ++i) {
        Affine scale = read_matrix(r);
        Affine rotation = read_matrix(r);
        // The innermost map applies first: rotation, then scaling, then the outer ones.
        m = rotation.then(scale).then(m);
    }
    // Mirrors the shape inside its original box before the stored matrices apply. With bit 0 set
    // and a width of 1000, x = 200 becomes -200 + 1000 = 800.
    Affine flipping;
    if (flip & 0x1) {
        flipping.a = -1;
        flipping.e = s.original_width;
    }
    if (flip & 0x2) {
        flipping.d = -1;
        flipping.f = s.original_height;
    }
    // If the record ended early, the matrices are dropped as a whole in favour of a default
    // Affine.
    s.transform = r.overrun() ? Affine{} : flipping.then(m);
    s.picture.reverse = flip & (1u << 24); // pictures shown as their negative
    if (s.type == ShapeType::Group) {
        r.u16(); // child count and ids: the child records follow
    } else if (s.type != ShapeType::Picture && s.type != ShapeType::Ole && !r.overrun()) {
        // Line, fill and shadow are stored back to back, so each call starts where the one before
        // stopped. Pictures and OLE objects are left out because shape_record() sets their line.
        read_line_info(r, s.line);
        read_fill_info(r, s.fill);
        read_shadow(r, s.shadow);
    }
    // Moves past the component's own record. The loop below looks for higher levels, so without
    // this step it would end at once and the children would never be read.
    ++m_i;

    while (more() && rec().level > level) {
        const Record& sub = rec();
        // Direct children are handled here; anything deeper that was not consumed by a nested call
        // is skipped.
        if (sub.level != level + 1) {
            ++m_i;
            continue;
        }
        if (sub.tag == tag::SHAPE_COMPONENT) {
            // The depth continues from the enclosing control, so tables and text boxes around a
            // group count towards this limit too. The children of a skipped component are at
            // deeper levels and are dropped by the test above.
            if (depth >= MAX_SHAPE_DEPTH) {
                ++m_i;
                continue;
            }
            if (!m_budget.objects()) {
                stop();
                break;
            }
            Shape child;
            shape_component(child, depth + 1);
            s.children.push_back(std::move(child));
        } else if (sub.tag == tag::LIST_HEADER) {
            ByteReader lr(sub.payload);
            lr.u16(); // paragraph count
            uint32_t attr = lr.u32();
            lr.u16();
            // Two bits can hold 3, which is taken as 2.
            s.text_vertical_align = static_cast<uint8_t>(std::min<uint32_t>((attr >> 21) & 0x3, 2));
            for (auto& v : s.text_margins) {
                v = lr.i16();
            }
            // Margins from a short list header are reset together, so no partly read set is used.
            if (lr.overrun()) {
                s.text_margins = {};
            }
            // The cursor must be past the list header before paragraphs() is called, as that
            // expects a PARA_HEADER. The paragraphs are at the header's own level, hence
            // sub.level.
            ++m_i;
            auto paras = paragraphs(sub.level, depth + 1);
            for (auto& p : paras) {
                s.paragraphs.push_back(std::move(p));
            }
        } else {
            // shape_record() can also shrink the point list, because a line replaces it and a
            // short picture record clears it. The min() below keeps the unsigned difference from
            // wrapping: going from 4 points to 2 charges 2 - 2 = 0, and from 0 to 4 charges 4.
            size_t before = s.points.size();
            shape_record(s, sub);
            ++m_i;
            if (!m_budget.shape_points(s.points.size() - std::min(before, s.points.size()))) {
                stop();
            }
        }
    }
}

// Reads one shape-specific record into the shape; how the points are to be understood depends on
// the tag. The parameter hides the member function rec() in here, and the cursor is left to the
// caller.
void SectionParser::shape_record(Shape& s, const Record& rec) {
    ByteReader r(rec.payload);
    switch (rec.tag) {
    case tag::SHAPE_COMPONENT_LINE:
        // Elements of a braced list are evaluated left to right, so the first stored point is
        // reliably the first in the list.
        s.points = {read_point(r), read_point(r)};
        break;
    case tag::SHAPE_COMPONENT_RECTANGLE:
        s.round_ratio = r.u8();
        for (int i = 0; i < 4; ++i) {
            s.points.push_back(read_point(r));
        }
        break;
    case tag::SHAPE_COMPONENT_ELLIPSE:
        r.u32(); // attributes
        for (int i = 0; i < 3; ++i) {
            s.points.push_back(read_point(r)); // centre, axis 1, axis 2
        }
        break;
    // The payload size tells the two layouts apart: a four-byte kind and three points make 4 + 3 *
    // 8 = 28 bytes, while a one-byte kind makes 25. Kinds above 2 are stored as 2.
    case tag::SHAPE_COMPONENT_ARC:
        // Older writers store the arc kind in one byte, newer ones in four.
        s.arc_kind = static_cast<uint8_t>(std::min<uint32_t>(
            rec.payload.size() >= 28 ? r.u32() : r.u8(), 2));
        for (int i = 0; i < 3; ++i) {
            s.points.push_back(read_point(r));
        }
        break;
    case tag::SHAPE_COMPONENT_POLYGON:
    case tag::SHAPE_COMPONENT_CURVE: {
        // The count is taken as unsigned and then cut to the points that fit. A stored -1 becomes
        // 65535, and with 80 bytes left it ends up as 10.
        size_t count = std::min<size_t>(static_cast<uint16_t>(r.i16()), MAX_POINTS);
        count = std::min(count, r.remaining() / 8);
        for (size_t i = 0; i < count; ++i) {
            s.points.push_back(read_point(r));
        }
        if (rec.tag == tag::SHAPE_COMPONENT_CURVE) {
            // One byte for each stretch between neighbouring points: 4 points have 3 segments. A
            // short record leaves the list shorter.
            for (size_t i = 0; i + 1 < count && r.has(1); ++i) {
                s.segments.push_back(r.u8());
            }
        }
        break;
    }
    case tag::SHAPE_COMPONENT_PICTURE: {
        // Border colour, width and attributes; the image's corners; the crop box; inner margins;
        // brightness, contrast, effect and the bin-data id.
        ShapeLine border;
        border.color = colorref_to_rgb(r.u32());
        border.width = r.i32();
        uint32_t attr = r.u32();
        border.style = static_cast<uint8_t>(attr & 0x3F);
        for (int i = 0; i < 4; ++i) {
            s.points.push_back(read_point(r));
        }
        s.picture.crop_left = r.i32();
        s.picture.crop_top = r.i32();
        s.picture.crop_right = r.i32();
        s.picture.crop_bottom = r.i32();
        r.skip(8);
        s.picture.brightness = r.i8();
        s.picture.contrast = r.i8();
        s.picture.effect = r.u8();
        uint16_t id = r.u16();
        // The border is held in a local and the id is assigned after this check, so a short record
        // leaves neither corners, crop box nor image id behind.
        if (r.overrun()) {
            s.points.clear();
            s.picture = {};
            break;
        }
        s.picture.bin_data_id = id;
        s.line = border;
        break;
    }
    case tag::SHAPE_COMPONENT_OLE:
        r.u32(); // attributes
        r.i32(); // extent
        r.i32();
        // OLE objects share the picture's id field. A short record resets it to 0.
        s.picture.bin_data_id = r.u16();
        if (r.overrun()) {
            s.picture.bin_data_id = 0;
        }
        s.line.style = 0;
        break;
    default:
        break;
    }
}

// Reads one control in two steps: the switch on the kind takes fields from the header payload,
// then the loop over the subtree collects tables, lists, shapes and section settings. Expects the
// cursor on the CTRL_HEADER and leaves it behind the subtree, or at the end of all records when
// the budget is used up.
void SectionParser::control(Control& c, int depth) {
    const Record& head = rec();
    const uint16_t level = head.level;
    ByteReader r(head.payload);
    c.ctrl_id = r.u32();
    c.kind = kind_for(c.ctrl_id);
    ++m_i;
    // Finds the first record that is not deeper than the header. With levels 1, 2, 2, 3, 1 and the
    // header first, end is the index of the final 1.
    size_t end = m_i;
    while (end < m_records.size() && m_records[end].level > level) {
        ++end;
    }
    // Too deep: the subtree is skipped, but the control keeps its id and kind, and paragraphs()
    // still adds it, so the controls after it stay paired with the right characters.
    if (depth >= MAX_NESTING) {
        m_i = end;
        return;
    }
    if (!m_budget.objects()) {
        stop();
        return;
    }

    switch (c.kind) {
    case ControlKind::SectionDef: {
        uint32_t attr = r.u32();
        r.skip(2 + 2 + 2 + 4); // column gap, grids, default tab
        uint16_t outline = r.u16();
        uint16_t start_page = r.u16();
        if (!m_have_section_def) {
            m_section.attributes = attr;
            m_section.starting_page_number = start_page;
            // A zero id leaves the section's existing numbering id in place.
            if (outline != 0) {
                m_section.outline_numbering_id = outline;
            }
        }
        break;
    }
    case ControlKind::ColumnDef:
        c.columns = read_column_def(r);
        // Each control keeps its own columns; the first definition also becomes the section's.
        if (!m_have_columns) {
            m_section.columns = c.columns;
            m_have_columns = true;
        }
        break;
    case ControlKind::Table:
    case ControlKind::Shape:
    case ControlKind::Equation:
        c.placement = read_placement(r);
        break;
    case ControlKind::Header:
    case ControlKind::Footer: {
        uint32_t attr = r.u32();
        // The value 3 is brought down to 2 before the cast to the enum.
        c.apply = static_cast<PageApply>(std::min<uint32_t>(attr & 0x3, 2));
        break;
    }
    case ControlKind::PageHiding:
        c.hide = static_cast<uint8_t>(r.u32() & 0x3F);
        break;
    case ControlKind::NewNumber: {
        uint32_t attr = r.u32();
        c.number_kind = static_cast<uint8_t>(attr & 0xF);
        c.number = r.u16();
        break;
    }
    case ControlKind::Field:
        // Other fields keep an empty link. The command counts only if it was read completely.
        if (c.ctrl_id == make_ctrl_id('%', 'h', 'l', 'k')) {
            r.u32(); // attributes
            r.u8();  // more attributes
            std::string command = r.utf16_prefixed();
            if (!r.overrun()) {
                c.link = link_from_command(command);
            }
        }
        break;
    case ControlKind::AutoNumber: {
        uint32_t attr = r.u32();
        // Example: attr 0x1012 gives kind 2 from bits 0-3, format 1 from bits 4-11 and superscript
        // from bit 12.
        c.number_kind = static_cast<uint8_t>(attr & 0xF);
        c.number_format = static_cast<uint8_t>((attr >> 4) & 0xFF);
        c.number_superscript = attr & (1u << 12);
        c.number = r.u16();
        r.u16(); // user symbol
        c.number_prefix = r.u16();
        c.number_suffix = r.u16();
        break;
    }
    case ControlKind::Footnote:
    case ControlKind::Endnote:
        // Limits the 32-bit number to the 16-bit field: 70000 becomes 65535, where a bare cast
        // would give 4464.
        c.number = static_cast<uint16_t>(std::min<uint32_t>(r.u32(), 0xFFFF));
        c.number_prefix = r.u16();
        c.number_suffix = r.u16();
        break;
    case ControlKind::PageNumberPosition: {
        uint32_t attr = r.u32();
        c.number_format = static_cast<uint8_t>(attr & 0xFF);
        c.number_position = static_cast<uint8_t>((attr >> 8) & 0xF);
        r.u16(); // user symbol
        c.number_prefix = r.u16();
        c.number_suffix = r.u16();
        c.number_side_char = r.u16();
        break;
    }
    default:
        break;
    }

    // Tells a table's caption from its cells: a list that comes before the TABLE record is a
    // caption, and lists one level down after it are cells.
    bool table_seen = false;
    // Each case must move the cursor, directly or through a nested call. If a nested call stopped
    // the parser, the cursor is already at or past end and the loop finishes.
    while (m_i < end) {
        const Record& sub = rec();
        switch (sub.tag) {
        case tag::FOOTNOTE_SHAPE:
            if (c.kind == ControlKind::SectionDef && !m_have_section_def && m_note_shapes < 2) {
                NoteShape& n = m_note_shapes++ == 0 ? m_section.footnote_shape
                                                    : m_section.endnote_shape;
                ByteReader nr(sub.payload);
                nr.u32(); // numbering format and placement
                nr.u16(); // user symbol
                char16_t prefix = nr.u16();
                char16_t suffix = nr.u16();
                nr.u16(); // start number
                auto length = static_cast<int32_t>(nr.u32());
                int32_t above = nr.i16();
                int32_t below = nr.i16();
                int32_t between = nr.i16();
                uint8_t type = nr.u8();
                uint8_t width = nr.u8();
                uint32_t color = nr.u32();
                // The values are read into locals first, so a short record leaves the note shape
                // as it was.
                if (!nr.overrun()) {
                    n.prefix = prefix;
                    n.suffix = suffix;
                    // -1 asks for the writer's usual length.
                    n.separator_length = length < 0 || length > 59528 ? 14173 : length;
                    // Negative distances are stored as zero.
                    n.space_above = std::max(above, 0);
                    n.space_below = std::max(below, 0);
                    n.space_between = std::max(between, 0);
                    n.line_style = type;
                    // Widths 0 to 2 share the smallest value and each further step adds 14: width
                    // 5 gives 33 + 3 * 14 = 75.
                    n.line_width = width <= 2 ? 33 : 33 + (width - 2) * 14;
                    n.line_color = colorref_to_rgb(color);
                }
            }
            ++m_i;
            break;
        case tag::PAGE_BORDER_FILL:
            if (c.kind == ControlKind::SectionDef && !m_have_section_def && m_page_borders < 3) {
                ByteReader br(sub.payload);
                PageBorder b;
                uint32_t attr = br.u32();
                b.from_paper = attr & 0x1;
                for (auto& v : b.offsets) {
                    v = br.i16();
                }
                b.border_fill_id = br.u16();
                if (!br.overrun()) {
                    m_section.page_borders[m_page_borders] = b;
                }
                // Counts a short record too, so the borders after it still land in their own both,
                // even or odd slot.
                ++m_page_borders;
            }
            ++m_i;
            break;
        case tag::PAGE_DEF:
            if (c.kind == ControlKind::SectionDef && !m_have_section_def) {
                m_section.page = read_page_def(sub.payload);
            }
            ++m_i;
            break;
        case tag::TABLE: {
            ByteReader tr(sub.payload);
            uint32_t attr = tr.u32();
            c.table.repeat_header = attr & 0x4;
            c.table.rows = tr.u16();
            c.table.cols = tr.u16();
            c.table.cell_spacing = tr.i16();
            for (auto& m : c.table.inner_margins) {
                m = tr.i16();
            }
            // The length of this list depends on the row count just read: 3 rows take 6 bytes, and
            // the border fill id comes right after.
            tr.skip(size_t{c.table.rows} * 2); // cells per row
            c.table.border_fill_id = tr.u16();
            table_seen = true;
            ++m_i;
            break;
        }
        case tag::LIST_HEADER: {
            const uint16_t list_level = sub.level;
            ByteReader lr(sub.payload);
            lr.u16(); // paragraph count; the records that follow are authoritative
            uint32_t list_attr = lr.u32();
            lr.u16();
            // Moves on before any of the three branches below, since each of them calls
            // paragraphs(), which must start on the record after the list header.
            ++m_i;
            if (c.kind == ControlKind::Table && table_seen && list_level == level + 1) {
                if (!m_budget.table_cells()) {
                    stop();
                    break;
                }
                TableCell cell;
                // Bits 21-22: top, centre, bottom (confirmed against the twin XML documents).
                cell.vertical_align = static_cast<uint8_t>((list_attr >> 21) & 0x3);
                cell.col = lr.u16();
                cell.row = lr.u16();
                // A stored span of zero is raised to one, so a cell covers at least its own row
                // and column.
                cell.col_span = std::max<uint16_t>(lr.u16(), 1);
                cell.row_span = std::max<uint16_t>(lr.u16(), 1);
                cell.width = lr.u32();
                cell.height = lr.u32();
                for (auto& m : cell.margins) {
                    m = lr.i16();
                }
                cell.border_fill_id = lr.u16();
                // Which cells are title cells that repeat is not known for the binary format,
                // so its tables repeat none rather than guess.
                cell.paragraphs = paragraphs(list_level, depth + 1);
                c.table.cells.push_back(std::move(cell));
            } else if (c.kind == ControlKind::SectionDef && !m_have_section_def &&
                       list_level == level + 1) {
                // Master pages follow in the order both, even, odd, for the kinds the
                // section's attribute bits 29-31 say exist.
                while (m_next_master < 3 && !(m_section.attributes & (1u << (29 + m_next_master)))) {
                    ++m_next_master;
                }
                // Parsed even when no slot is left, so that the cursor gets past these paragraphs;
                // the result is then dropped.
                auto paras = paragraphs(list_level, depth + 1);
                if (m_next_master < 3) {
                    m_section.master_pages[m_next_master++] = std::move(paras);
                }
            } else {
                // Picture is listed because the kind may already have been changed from Shape by
                // the component record that came before the caption.
                if ((c.kind == ControlKind::Table || c.kind == ControlKind::Shape ||
                     c.kind == ControlKind::Picture || c.kind == ControlKind::Equation) &&
                    list_level == level + 1) {
                    // A caption: its side, width and gap follow the list's own fields.
                    uint32_t caption = lr.u32();
                    int32_t width = lr.i32();
                    int32_t gap = lr.i16();
                    // A list too short for these fields leaves the caption settings untouched, but
                    // its paragraphs are still read below.
                    if (!lr.overrun()) {
                        c.caption_side = static_cast<uint8_t>(caption & 0x3);
                        c.caption_width = std::max(width, 0);
                        c.caption_gap = std::max(gap, 0);
                    }
                }
                // Header, footer and note bodies, captions and text boxes.
                auto paras = paragraphs(list_level, depth + 1);
                for (auto& p : paras) {
                    c.paragraphs.push_back(std::move(p));
                }
            }
            break;
        }
        case tag::SHAPE_COMPONENT:
            // Takes the first component directly below the control; its type is no longer None
            // afterwards, so a further one is skipped.
            if (c.kind == ControlKind::Shape && sub.level == level + 1 &&
                c.shape.type == ShapeType::None) {
                shape_component(c.shape, depth + 1);
                if (c.shape.type == ShapeType::Picture) {
                    c.kind = ControlKind::Picture;
                }
            } else {
                ++m_i;
            }
            break;
        case tag::EQEDIT: {
            ByteReader er(sub.payload);
            er.u32(); // attributes
            c.script = er.utf16_prefixed();
            uint32_t size = er.u32();
            uint32_t color = er.u32();
            // Size and colour are taken together or not at all, while the script has already been
            // assigned at this point.
            if (!er.overrun()) {
                c.base_size = static_cast<int32_t>(std::min<uint32_t>(size, 1u << 20));
                c.text_color = colorref_to_rgb(color);
            }
            ++m_i;
            break;
        }
        default:
            ++m_i;
            break;
        }
    }
    // Set after the subtree and not in the switch above, because the page, note, border and master
    // page records of this first definition still have to pass the checks on this flag.
    if (c.kind == ControlKind::SectionDef) {
        m_have_section_def = true;
    }
    // After stop() the cursor must stay at the end of the records. Going back to end here would
    // undo the stop and let the callers carry on reading.
    m_i = m_budget.ok() ? end : m_records.size();
}

} // namespace

// The caller owns the budget, so one budget can be shared by several calls, with their charges
// adding up.
Section parse_section(const std::vector<Record>& records, ReadBudget& budget) {
    SectionParser parser(records, budget);
    return parser.run();
}

// Starts a fresh budget for each call, so nothing is carried over from one section to the next.
Section parse_section(const std::vector<Record>& records) {
    ReadBudget budget;
    return parse_section(records, budget);
}

} // namespace lumadoc::engine
