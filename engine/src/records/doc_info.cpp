#include <cstdio>

#include "container/byte_reader.hpp"
#include "records/hwp5_parts.hpp"
#include "records/tags.hpp"

namespace lumadoc::engine {
namespace {

constexpr size_t ID_MAPPING_FONT_FIRST = 1;
// References to these lists are 16-bit; entries past that can never be used, and a stream of
// empty records would otherwise grow them without bound.
constexpr size_t MAX_LIST_ENTRIES = 0xFFFF;

template <typename T> bool has_room(const std::vector<T>& list) {
    return list.size() < MAX_LIST_ENTRIES;
}

FontFace parse_face_name(std::span<const uint8_t> payload) {
    ByteReader r(payload);
    FontFace face;
    uint8_t attr = r.u8();
    face.name = r.utf16_prefixed();
    if (attr & 0x80) {
        r.u8(); // substitute font type
        face.substitute = r.utf16_prefixed();
    }
    return face;
}

BorderLine read_border_line(ByteReader& r) {
    BorderLine line;
    line.type = r.u8();
    line.width = r.u8();
    line.color = colorref_to_rgb(r.u32());
    return line;
}

BorderFill parse_border_fill(std::span<const uint8_t> payload) {
    ByteReader r(payload);
    BorderFill bf;
    uint16_t attr = r.u16(); // 3D, shadow, then the slash and back-slash diagonal shapes
    bf.slash = ((attr >> 2) & 0x7) != 0;
    bf.back_slash = ((attr >> 5) & 0x7) != 0;
    for (auto& b : bf.borders) {
        b = read_border_line(r);
    }
    bf.diagonal = read_border_line(r);
    uint32_t fill_type = r.u32();
    if (fill_type & 0x1) {
        uint32_t background = r.u32();
        r.u32(); // pattern colour
        r.i32(); // pattern kind
        if (!r.overrun()) {
            bf.fill_color = colorref_to_rgb(background);
        }
    }
    if (fill_type & 0x4) {
        bf.gradient_kind = r.u8();
        bf.gradient_angle = r.i32();
        r.i32(); // centre
        r.i32();
        r.i32(); // blur
        uint32_t count = r.u32();
        if (count <= 64 && !r.overrun()) {
            if (count > 2) {
                r.skip(size_t{count} * 4); // positions
            }
            for (uint32_t i = 0; i < count; ++i) {
                bf.gradient_colors.push_back(colorref_to_rgb(r.u32()));
            }
        }
        if (r.overrun()) {
            bf.gradient_colors.clear();
        }
    }
    return bf;
}

CharShape parse_char_shape(std::span<const uint8_t> payload) {
    ByteReader r(payload);
    CharShape cs;
    for (auto& v : cs.font_ids) {
        v = r.u16();
    }
    for (auto& v : cs.width_ratio) {
        v = r.u8();
    }
    for (auto& v : cs.spacing) {
        v = r.i8();
    }
    for (auto& v : cs.relative_size) {
        v = r.u8();
    }
    for (auto& v : cs.offset) {
        v = r.i8();
    }
    cs.base_size = r.i32();
    uint32_t attr = r.u32();
    cs.italic = attr & 0x1;
    cs.bold = attr & 0x2;
    switch ((attr >> 2) & 0x3) {
    case 1:
        cs.underline = UnderlinePosition::Below;
        break;
    case 3:
        cs.underline = UnderlinePosition::Above;
        break;
    default:
        cs.underline = UnderlinePosition::None;
        break;
    }
    cs.underline_shape = static_cast<uint8_t>((attr >> 4) & 0xF);
    cs.superscript = attr & (1u << 15);
    cs.subscript = attr & (1u << 16);
    // Bits 18-20 mark a strike-out and bits 26-29 hold its line shape, numbered like the
    // underline's. The 3D shapes (13-15) draw nothing, as HWPX's "3D" strike-out does not: the
    // writer leaves that shape on runs it never struck.
    uint32_t strike_shape = (attr >> 26) & 0xF;
    cs.strike_out = ((attr >> 18) & 0x7) != 0 && strike_shape < 13;
    cs.outline = ((attr >> 8) & 0x7) != 0;
    cs.shadow = ((attr >> 11) & 0x3) != 0;
    cs.shadow_x = r.i8();
    cs.shadow_y = r.i8();
    cs.text_color = colorref_to_rgb(r.u32());
    cs.underline_color = colorref_to_rgb(r.u32());
    cs.shade_color = colorref_to_rgb(r.u32());
    uint32_t shadow_color = colorref_to_rgb(r.u32());
    cs.shadow_color = shadow_color == NO_COLOR ? 0xB2B2B2 : shadow_color;
    if (r.has(2)) {
        cs.border_fill_id = r.u16();
    }
    if (r.has(4)) {
        cs.strike_color = colorref_to_rgb(r.u32());
    }
    if (cs.base_size <= 0) {
        cs.base_size = 1000;
    }
    return cs;
}

ParaShape parse_para_shape(std::span<const uint8_t> payload) {
    ByteReader r(payload);
    ParaShape ps;
    uint32_t attr1 = r.u32();
    uint32_t align = (attr1 >> 2) & 0x7;
    ps.alignment = align <= 5 ? static_cast<Alignment>(align) : Alignment::Justify;
    ps.keep_with_next = attr1 & (1u << 17);
    ps.keep_lines = attr1 & (1u << 18);
    ps.page_break_before = attr1 & (1u << 19);
    ps.heading_kind = static_cast<uint8_t>((attr1 >> 23) & 0x3);
    ps.heading_level = static_cast<uint8_t>((attr1 >> 25) & 0x7);
    // Stored doubled: line segments of indented paragraphs start at half the stored margin,
    // and HWPX writes the halved numbers in its HWPUNIT branch.
    ps.left_margin = r.i32() / 2;
    ps.right_margin = r.i32() / 2;
    ps.indent = r.i32() / 2;
    ps.space_before = r.i32() / 2;
    ps.space_after = r.i32() / 2;
    int32_t legacy_spacing = r.i32();
    ps.tab_def_id = r.u16();
    ps.numbering_id = r.u16();
    ps.border_fill_id = r.u16();
    for (auto& v : ps.border_offsets) {
        v = r.i16();
    }
    // Older writers stop here; their line spacing is the legacy field with the legacy kind.
    ps.line_spacing_kind = static_cast<LineSpacingKind>(attr1 & 0x3);
    ps.line_spacing = legacy_spacing;
    if (r.has(12)) {
        r.u32(); // attr2
        uint32_t attr3 = r.u32();
        ps.line_spacing_kind = static_cast<LineSpacingKind>(attr3 & 0x3);
        ps.line_spacing = static_cast<int32_t>(r.u32());
    }
    return ps;
}

Style parse_style(std::span<const uint8_t> payload) {
    ByteReader r(payload);
    Style s;
    s.name = r.utf16_prefixed();
    s.english_name = r.utf16_prefixed();
    s.kind = r.u8() & 0x7;
    r.u8();  // next style
    r.i16(); // language
    s.para_shape_id = r.u16();
    s.char_shape_id = r.u16();
    return s;
}

BinDataItem parse_bin_data(std::span<const uint8_t> payload, size_t index) {
    ByteReader r(payload);
    BinDataItem item;
    uint16_t attr = r.u16();
    switch (attr & 0xF) {
    case 0:
        item.kind = BinDataKind::Link;
        r.utf16_prefixed(); // absolute path
        item.name = r.utf16_prefixed();
        item.id = static_cast<uint16_t>(index + 1);
        return item;
    case 2:
        item.kind = BinDataKind::Storage;
        break;
    default:
        item.kind = BinDataKind::Embedding;
        break;
    }
    item.id = r.u16();
    if (item.kind == BinDataKind::Embedding) {
        item.extension = r.utf16_prefixed();
    }
    char name[32];
    std::snprintf(name, sizeof name, "BinData/BIN%04X", static_cast<unsigned>(item.id));
    item.name = name;
    item.compression = static_cast<uint8_t>((attr >> 4) & 0x3);
    return item;
}

} // namespace

uint32_t colorref_to_rgb(uint32_t colorref) {
    if (colorref == 0xFFFFFFFF) {
        return NO_COLOR;
    }
    return ((colorref & 0xFF) << 16) | (colorref & 0xFF00) | ((colorref >> 16) & 0xFF);
}

Numbering parse_numbering(std::span<const uint8_t> payload) {
    ByteReader r(payload);
    Numbering n;
    for (int level = 0; level < 7 && r.has(14); ++level) {
        NumberingLevel l;
        uint32_t attr = r.u32();
        l.number_format = static_cast<uint8_t>((attr >> 5) & 0xF);
        r.u16(); // width adjustment
        l.text_offset = r.u16();
        r.u32(); // character shape
        uint16_t length = r.u16();
        for (uint16_t i = 0; i < length && r.has(2) && i < 64; ++i) {
            l.format.push_back(static_cast<char16_t>(r.u16()));
        }
        if (r.overrun()) {
            break;
        }
        n.levels.push_back(std::move(l));
    }
    r.u16(); // start number of the whole list
    for (auto& l : n.levels) {
        if (r.has(4)) {
            l.start = std::min<uint32_t>(r.u32(), 100000);
        }
    }
    return n;
}

Bullet parse_bullet(std::span<const uint8_t> payload) {
    ByteReader r(payload);
    Bullet b;
    r.u32(); // attributes
    r.u16(); // width adjustment
    int32_t offset = r.u16();
    r.u32(); // character shape
    char16_t symbol = r.u16();
    if (!r.overrun()) {
        b.text_offset = offset;
        if (symbol >= 32) {
            b.symbol = symbol;
        }
    }
    return b;
}

void parse_doc_info(const std::vector<Record>& records, Document& document) {
    std::array<int64_t, LANGUAGE_SLOTS> font_counts{};
    bool have_counts = false;
    for (const Record& rec : records) {
        switch (rec.tag) {
        case tag::ID_MAPPINGS: {
            ByteReader r(rec.payload);
            std::vector<int32_t> counts;
            while (r.has(4) && counts.size() < 32) {
                counts.push_back(r.i32());
            }
            for (size_t s = 0; s < LANGUAGE_SLOTS; ++s) {
                size_t k = ID_MAPPING_FONT_FIRST + s;
                font_counts[s] = k < counts.size() ? counts[k] : 0;
            }
            have_counts = true;
            break;
        }
        case tag::FACE_NAME: {
            // Faces come grouped by language slot in the order of the counts.
            size_t slot = LANGUAGE_SLOTS - 1;
            if (have_counts) {
                for (size_t s = 0; s < LANGUAGE_SLOTS; ++s) {
                    if (static_cast<int64_t>(document.fonts[s].size()) < font_counts[s]) {
                        slot = s;
                        break;
                    }
                }
            }
            if (has_room(document.fonts[slot])) {
                document.fonts[slot].push_back(parse_face_name(rec.payload));
            }
            break;
        }
        case tag::BORDER_FILL:
            if (has_room(document.border_fills)) {
                document.border_fills.push_back(parse_border_fill(rec.payload));
            }
            break;
        case tag::CHAR_SHAPE:
            if (has_room(document.char_shapes)) {
                document.char_shapes.push_back(parse_char_shape(rec.payload));
            }
            break;
        case tag::PARA_SHAPE:
            if (has_room(document.para_shapes)) {
                document.para_shapes.push_back(parse_para_shape(rec.payload));
            }
            break;
        case tag::STYLE:
            if (has_room(document.styles)) {
                document.styles.push_back(parse_style(rec.payload));
            }
            break;
        case tag::BIN_DATA:
            if (has_room(document.bin_data)) {
                document.bin_data.push_back(parse_bin_data(rec.payload, document.bin_data.size()));
            }
            break;
        case tag::NUMBERING:
            if (document.numberings.size() < 0xFFFF) {
                document.numberings.push_back(parse_numbering(rec.payload));
            }
            break;
        case tag::BULLET:
            if (document.bullets.size() < 0xFFFF) {
                document.bullets.push_back(parse_bullet(rec.payload));
            }
            break;
        default:
            break;
        }
    }
}

} // namespace lumadoc::engine
