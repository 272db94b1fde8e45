#pragma once

// The document model shared by the HWP 5 and HWPX readers and read by layout. Lengths are in
// HWPUNIT (1/7200 inch) unless a name says otherwise; colours are 0xRRGGBB with NO_COLOR for
// "none". Paragraph text keeps the binary format's code units: every control occupies its
// slot (one unit for simple controls, eight for the others), because char-shape runs and line
// segments count positions in those units.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace lumadoc::engine {

inline constexpr uint32_t NO_COLOR = 0xFFFFFFFF;
inline constexpr int LANGUAGE_SLOTS = 7; // Hangul, Latin, Hanja, Japanese, other, symbol, user

enum class SourceFormat { Hwp5, Hwpx };

struct Version {
    uint8_t major = 0;
    uint8_t minor = 0;
    uint8_t build = 0;
    uint8_t revision = 0;
};

struct FontFace {
    std::string name;
    std::string substitute; // empty when the document names none
};

enum class UnderlinePosition : uint8_t { None, Below, Above };

struct CharShape {
    std::array<uint16_t, LANGUAGE_SLOTS> font_ids{};
    std::array<uint8_t, LANGUAGE_SLOTS> width_ratio{100, 100, 100, 100, 100, 100, 100};
    std::array<int8_t, LANGUAGE_SLOTS> spacing{};
    std::array<uint8_t, LANGUAGE_SLOTS> relative_size{100, 100, 100, 100, 100, 100, 100};
    std::array<int8_t, LANGUAGE_SLOTS> offset{};
    int32_t base_size = 1000; // 1/100 pt
    bool italic = false;
    bool bold = false;
    UnderlinePosition underline = UnderlinePosition::None;
    uint8_t underline_shape = 0;
    bool strike_out = false;
    bool superscript = false;
    bool subscript = false;
    uint32_t text_color = 0x000000;
    uint32_t underline_color = 0x000000;
    uint32_t shade_color = NO_COLOR;
    uint32_t strike_color = 0x000000;
    uint16_t border_fill_id = 0;
    bool outline = false; // hollow letters
    bool shadow = false;
    uint32_t shadow_color = 0xB2B2B2;
    int8_t shadow_x = 10; // percent of the font size
    int8_t shadow_y = 10;
};

enum class Alignment : uint8_t { Justify, Left, Right, Center, Distribute, Divide };
enum class LineSpacingKind : uint8_t { Percent, Fixed, SpaceOnly, AtLeast };

// Margins, indent and spacing are in HWPUNIT; the binary format stores them doubled.
struct ParaShape {
    Alignment alignment = Alignment::Justify;
    int32_t left_margin = 0;
    int32_t right_margin = 0;
    int32_t indent = 0; // negative = hanging
    int32_t space_before = 0;
    int32_t space_after = 0;
    LineSpacingKind line_spacing_kind = LineSpacingKind::Percent;
    int32_t line_spacing = 160; // percent, or HWPUNIT for the other kinds
    uint16_t tab_def_id = 0;
    uint16_t numbering_id = 0;
    uint16_t border_fill_id = 0;
    std::array<int16_t, 4> border_offsets{}; // left, right, top, bottom: the border's distance
    uint8_t heading_kind = 0; // 0 none, 1 outline, 2 number, 3 bullet
    uint8_t heading_level = 0;
    bool keep_with_next = false;
    bool keep_lines = false;
    bool page_break_before = false;
};

// Paragraph numbering: per level a format such as "^1." or "(^3)", where ^n is that level's
// counter in the level's number format.
struct NumberingLevel {
    std::u16string format;
    uint8_t number_format = 0; // as Control::number_format
    uint32_t start = 1;
    int32_t text_offset = 50;  // gap before the text, percent of the font size
};

struct Numbering {
    std::vector<NumberingLevel> levels; // up to 10
};

struct Bullet {
    char16_t symbol = u'●';
    int32_t text_offset = 50;
};

struct Style {
    std::string name;
    std::string english_name;
    uint8_t kind = 0; // 0 paragraph, 1 character
    uint16_t para_shape_id = 0;
    uint16_t char_shape_id = 0;
};

struct BorderLine {
    uint8_t type = 0;  // 0 none / solid ... as stored
    uint8_t width = 0; // index into the fixed width table
    uint32_t color = 0x000000;
};

struct BorderFill {
    std::array<BorderLine, 4> borders{}; // left, right, top, bottom
    BorderLine diagonal;
    bool slash = false;      // diagonal from the bottom left to the top right
    bool back_slash = false; // from the top left to the bottom right
    uint32_t fill_color = NO_COLOR;
    // A two-or-more colour gradient instead of the plain fill (empty: none).
    std::vector<uint32_t> gradient_colors;
    int32_t gradient_angle = 0;
    uint8_t gradient_kind = 1; // 1 linear, 2 radial ...
};

enum class BinDataKind : uint8_t { Link, Embedding, Storage };

struct BinDataItem {
    BinDataKind kind = BinDataKind::Embedding;
    uint16_t id = 0;         // HWP 5: BinData/BIN%04X; HWPX: index into the manifest
    std::string extension;   // "png", "jpg" ...
    std::string name;        // HWPX manifest item id, or the HWP 5 stream name
    uint8_t compression = 0; // HWP 5: 0 as the document, 1 always deflated, 2 never
    std::vector<uint8_t> bytes;
};

struct LineSegment {
    uint32_t text_start = 0;
    int32_t vertical_pos = 0;
    int32_t line_height = 0;
    int32_t text_height = 0;
    int32_t baseline = 0;
    int32_t line_spacing = 0;
    int32_t horizontal_start = 0;
    int32_t segment_width = 0;
    uint32_t flags = 0;
};

struct CharShapeRun {
    uint32_t start = 0;
    uint32_t char_shape_id = 0;
};

struct PageDef {
    uint32_t width = 59528; // stored portrait-wise, also for landscape pages
    uint32_t height = 84188;
    uint32_t margin_left = 8504;
    uint32_t margin_right = 8504;
    uint32_t margin_top = 5668;
    uint32_t margin_bottom = 4252;
    uint32_t margin_header = 4252;
    uint32_t margin_footer = 4252;
    uint32_t gutter = 0;
    bool landscape = false;

    // Paper size as the page is shown.
    uint32_t paper_width() const { return landscape ? height : width; }
    uint32_t paper_height() const { return landscape ? width : height; }
};

enum class ColumnKind : uint8_t { Normal, Distributed, Parallel };

struct ColumnDef {
    ColumnKind kind = ColumnKind::Normal;
    uint16_t count = 1;
    bool same_width = true;
    int32_t gap = 0;
    // Only when not the same width: each column's width and the gap after it, as shares of the
    // body width (the stored numbers add up to 32768).
    std::vector<int32_t> widths;
    std::vector<int32_t> gaps;
    BorderLine separator;
};

enum class PageApply : uint8_t { Both, Even, Odd };

// Control codes in the text (the binary format's numbering, used for HWPX too).
namespace ctrl_char {
inline constexpr char16_t SECTION_COLUMN_DEF = 2;
inline constexpr char16_t FIELD_BEGIN = 3;
inline constexpr char16_t FIELD_END = 4;
inline constexpr char16_t TITLE_MARK = 8;
inline constexpr char16_t TAB = 9;
inline constexpr char16_t LINE_BREAK = 10;
inline constexpr char16_t OBJECT = 11;
inline constexpr char16_t PARA_END = 13;
inline constexpr char16_t HIDDEN_COMMENT = 15;
inline constexpr char16_t HEADER_FOOTER = 16;
inline constexpr char16_t NOTE = 17;
inline constexpr char16_t AUTO_NUMBER = 18;
inline constexpr char16_t PAGE_CONTROL = 21;
inline constexpr char16_t BOOKMARK = 22;
inline constexpr char16_t OVERLAP = 23;
inline constexpr char16_t HYPHEN = 24;
inline constexpr char16_t NBSPACE = 30;
inline constexpr char16_t FIXED_SPACE = 31;
} // namespace ctrl_char

// Code units a control code occupies in paragraph text: 1 or 8.
constexpr unsigned control_width(char16_t code) {
    if (code >= 32) {
        return 1;
    }
    switch (code) {
    case 0:
    case 10:
    case 13:
    case 24:
    case 25:
    case 26:
    case 27:
    case 28:
    case 29:
    case 30:
    case 31:
        return 1;
    default:
        return 8;
    }
}

// Control codes whose slot stands for a Control in Paragraph::controls (the others are inline
// marks such as tabs, whose slot only carries layout data).
constexpr bool has_control_object(char16_t code) {
    switch (code) {
    case 1:
    case 2:
    case 3:
    case 11:
    case 12:
    case 14:
    case 15:
    case 16:
    case 17:
    case 18:
    case 21:
    case 22:
    case 23:
        return true;
    default:
        return false;
    }
}

// Four-character control ids as the binary format stores them (first char in the high byte).
constexpr uint32_t make_ctrl_id(char a, char b, char c, char d) {
    return (static_cast<uint32_t>(static_cast<uint8_t>(a)) << 24) |
           (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 8) |
           static_cast<uint32_t>(static_cast<uint8_t>(d));
}

enum class ControlKind : uint8_t {
    SectionDef,
    ColumnDef,
    Table,
    Picture,
    Shape, // any other drawing object; text boxes keep their paragraphs
    Equation,
    Header,
    Footer,
    Footnote,
    Endnote,
    AutoNumber,
    PageNumberPosition,
    PageHiding,
    NewNumber,
    Field,
    Other,
};

// Placement shared by tables, pictures, shapes and equations.
struct ObjectPlacement {
    bool treat_as_char = false;
    uint8_t vert_rel_to = 0;
    uint8_t horz_rel_to = 0;
    uint8_t text_wrap = 0;  // 0 square, 1 tight, 2 through, 3 top and bottom, 4 behind, 5 in front
    uint8_t vert_align = 0; // 0 top, 1 centre, 2 bottom, 3 inside, 4 outside
    uint8_t horz_align = 0; // 0 left, 1 centre, 2 right, 3 inside, 4 outside
    int32_t vert_offset = 0;
    int32_t horz_offset = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    int32_t z_order = 0;
    std::array<int16_t, 4> outer_margins{}; // left, right, top, bottom
};

struct Paragraph;

struct TableCell {
    uint16_t col = 0;
    uint16_t row = 0;
    uint16_t col_span = 1;
    uint16_t row_span = 1;
    uint32_t width = 0;
    uint32_t height = 0;
    std::array<int16_t, 4> margins{};
    uint16_t border_fill_id = 0;
    uint8_t vertical_align = 0; // 0 top, 1 centre, 2 bottom
    bool header = false;        // repeated at the top of each page the table continues on
    std::vector<Paragraph> paragraphs;
};

struct Table {
    uint16_t rows = 0;
    uint16_t cols = 0;
    int16_t cell_spacing = 0;
    std::array<int16_t, 4> inner_margins{};
    uint16_t border_fill_id = 0;
    bool repeat_header = false;
    std::vector<TableCell> cells; // in reading order
};

// Drawing objects: pictures, lines, rectangles, ellipses, arcs, polygons, curves and groups.
enum class ShapeType : uint8_t {
    None,
    Line,
    Rectangle,
    Ellipse,
    Arc,
    Polygon,
    Curve,
    Group,
    Picture,
    Ole,
    TextArt,
    Form, // form controls, drawn as their static look
    Other,
};

// An affine map as SVG writes it: x' = a x + c y + e, y' = b x + d y + f.
struct Affine {
    double a = 1;
    double b = 0;
    double c = 0;
    double d = 1;
    double e = 0;
    double f = 0;

    Affine then(const Affine& m) const; // this map followed by m
    double apply_x(double x, double y) const { return a * x + c * y + e; }
    double apply_y(double x, double y) const { return b * x + d * y + f; }
};

struct ShapePoint {
    int32_t x = 0;
    int32_t y = 0;
};

// Outline of a drawing object. Styles follow the binary numbering: 0 none, 1 solid, 2 dotted
// (drawn as short dashes), 3 dash, 4 dash-dot, 5 dash-dot-dot, 6 long dash, 7 circle dots, 8 double ...
struct ShapeLine {
    uint32_t color = 0x000000;
    int32_t width = 0; // HWPUNIT; 0 draws a hairline
    uint8_t style = 1;
    uint8_t head = 0; // arrowheads: 0 none, 1 arrow, 2 spear, 3 concave arrow, 4 diamond, 5 circle, 6 box
    uint8_t tail = 0;
    uint8_t head_size = 4; // 0..8: width class * 3 + length class
    uint8_t tail_size = 4;
    bool head_filled = true;
    bool tail_filled = true;
};

struct Gradient {
    uint8_t kind = 1; // 1 linear, 2 radial, 3 conical, 4 square
    int32_t angle = 0; // degrees
    int32_t center_x = 0; // percent
    int32_t center_y = 0;
    std::vector<uint32_t> colors;
    std::vector<int32_t> positions; // percent, empty = evenly spread
};

struct ShapeFill {
    uint32_t color = NO_COLOR; // solid background
    uint32_t pattern_color = NO_COLOR;
    int32_t pattern = -1; // hatching: -1 none, 0 horizontal, 1 vertical, 2 back slash, 3 slash, 4 cross, 5 cross-diagonal
    Gradient gradient;    // no colours = none
    uint16_t image_bin_id = 0;
    uint8_t alpha = 0;    // 0 opaque .. 255 transparent
};

struct ShapeShadow {
    uint8_t kind = 0; // 0 none
    uint32_t color = 0xB2B2B2;
    int32_t offset_x = 0;
    int32_t offset_y = 0;
    uint8_t alpha = 0;
};

struct PictureInfo {
    uint16_t bin_data_id = 0; // 1-based index into Document::bin_data
    // Visible part of the image in the image's own units (pixels * 75); all zero = whole image.
    int32_t crop_left = 0;
    int32_t crop_top = 0;
    int32_t crop_right = 0;
    int32_t crop_bottom = 0;
    int8_t brightness = 0; // -100..100
    int8_t contrast = 0;
    uint8_t effect = 0; // 0 as is, 1 greyscale, 2 black and white
    bool reverse = false; // drawn as its negative
};

struct Shape {
    ShapeType type = ShapeType::None;
    int32_t original_width = 0; // the drawing's own coordinates
    int32_t original_height = 0;
    // Maps the shape's own coordinates to the box of the top-level object it belongs to (for a
    // grouped shape, the group's scaling is already part of it).
    Affine transform;
    ShapeLine line;
    ShapeFill fill;
    ShapeShadow shadow;
    uint8_t round_ratio = 0; // rectangles: corner radius as percent of the shorter side / 2
    uint8_t arc_kind = 0;    // arcs: 0 open, 1 pie, 2 chord
    bool closed = false;     // polygons and curves
    // Line: start, end. Rectangle: four corners. Ellipse and arc: centre, axis 1, axis 2 (and
    // for arcs start and end points). Polygon and curve: vertices / control points.
    std::vector<ShapePoint> points;
    std::vector<uint8_t> segments; // curves: per segment 0 line, 1 cubic
    PictureInfo picture;
    std::vector<Shape> children; // groups
    // Text inside the shape.
    std::vector<Paragraph> paragraphs;
    std::array<int16_t, 4> text_margins{}; // left, right, top, bottom
    uint8_t text_vertical_align = 0;        // 0 top, 1 centre, 2 bottom
    std::string text; // text art; form controls: caption or value
    uint8_t form_kind = 0; // 0 button, 1 check box, 2 radio button, 3 edit, 4 combo box, 5 list box
    bool checked = false;
};

struct Control {
    ControlKind kind = ControlKind::Other;
    uint32_t ctrl_id = 0;  // four-character id, see make_ctrl_id
    uint32_t position = 0; // code-unit offset of the control in the paragraph text
    ObjectPlacement placement;
    Table table;
    ColumnDef columns;
    PageApply apply = PageApply::Both;
    uint16_t number = 0;      // auto numbers
    uint8_t number_kind = 0;  // auto numbers: 0 page, 1 footnote, 2 endnote, 3 picture, 4 table, 5 equation
    uint8_t number_format = 0; // 0 digits, 1 circled digits, 2 upper roman, 3 lower roman, 4 upper latin, 5 lower latin, 8 hangul syllables ...
    uint8_t number_position = 0; // page-number position: 0 none, 1 top left, 2 top centre, 3 top right, 4 bottom left, 5 bottom centre, 6 bottom right, ...
    char16_t number_side_char = 0; // drawn on both sides of a positioned page number
    char16_t number_prefix = 0;    // auto numbers and note references: around the number
    char16_t number_suffix = 0;
    bool number_superscript = false;
    // Page hiding: 1 header, 2 footer, 4 master page, 8 border, 16 fill, 32 page number.
    uint8_t hide = 0;
    std::string script;       // equations
    std::string link;         // hyperlink fields: the web or mail address, empty otherwise
    uint32_t text_color = 0;  // equations
    int32_t base_size = 1000; // equations, 1/100 pt
    Shape shape;              // pictures and drawing objects
    uint8_t caption_side = 3; // tables, pictures, shapes: 0 left, 1 right, 2 top, 3 bottom
    int32_t caption_gap = 850;
    int32_t caption_width = 0; // left and right captions
    // Header, footer and note bodies, captions.
    std::vector<Paragraph> paragraphs;
};

struct Paragraph {
    std::u16string text; // code units, controls included, ending with PARA_END
    uint16_t para_shape_id = 0;
    uint16_t style_id = 0;
    uint8_t break_type = 0; // 0x01 section, 0x02 columns, 0x04 page, 0x08 column
    std::vector<CharShapeRun> char_runs;
    std::vector<LineSegment> line_segments;
    std::vector<Control> controls; // in text order
};

// How the notes of a section are separated from the text above them.
struct NoteShape {
    int32_t separator_length = 14173; // HWPUNIT; 0 draws none
    int32_t space_above = 850;        // above the separator
    int32_t space_below = 567;        // between the separator and the first note
    int32_t space_between = 283;
    uint8_t line_style = 1;           // 0 none
    int32_t line_width = 33;          // HWPUNIT
    uint32_t line_color = 0x000000;
    char16_t prefix = 0;
    char16_t suffix = u')';
};

// A border and fill around every page, measured from the paper or from the body.
struct PageBorder {
    uint16_t border_fill_id = 0;
    bool from_paper = true;
    std::array<int16_t, 4> offsets{1417, 1417, 1417, 1417}; // left, right, top, bottom
};

struct Section {
    PageDef page;
    std::array<PageBorder, 3> page_borders; // by PageApply
    NoteShape footnote_shape;
    NoteShape endnote_shape;
    ColumnDef columns;                 // the column layout in force at the start of the section
    uint16_t starting_page_number = 0; // 0 = continue from the previous section
    uint32_t attributes = 0;
    uint16_t outline_numbering_id = 1; // the numbering outline headings use
    // Master pages: text and objects drawn in the body area of every page, by PageApply.
    std::array<std::vector<Paragraph>, 3> master_pages;
    std::vector<Paragraph> paragraphs;
};

struct Document {
    SourceFormat format = SourceFormat::Hwp5;
    Version version;
    // HWP 5 only: FileHeader flags and the two that change how streams are read.
    uint32_t flags = 0;
    bool compressed = false;
    bool distribution = false;
    std::array<std::vector<FontFace>, LANGUAGE_SLOTS> fonts;
    std::vector<CharShape> char_shapes;
    std::vector<ParaShape> para_shapes;
    std::vector<Style> styles;
    std::vector<BorderFill> border_fills; // id n is element n - 1
    std::vector<BinDataItem> bin_data;    // id n is element n - 1
    std::vector<Numbering> numberings;    // id n is element n - 1
    std::vector<Bullet> bullets;          // id n is element n - 1
    std::vector<Section> sections;

    const BorderFill* border_fill(uint32_t id) const {
        return id >= 1 && id <= border_fills.size() ? &border_fills[id - 1] : nullptr;
    }
    const CharShape* char_shape(uint32_t id) const {
        return id < char_shapes.size() ? &char_shapes[id] : nullptr;
    }
    const ParaShape* para_shape(uint32_t id) const {
        return id < para_shapes.size() ? &para_shapes[id] : nullptr;
    }
};

} // namespace lumadoc::engine
