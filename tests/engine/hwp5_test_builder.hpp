#pragma once

// Builds small but complete HWP 5 documents for the reader tests: FileHeader, DocInfo and one
// body section with a section definition, a two-column definition, a 1x2 table and text.

#include "byte_builder.hpp"

namespace lumadoc::engine::test {

constexpr uint32_t FLAG_COMPRESSED = 0x1;
constexpr uint32_t FLAG_PASSWORD = 0x2;
constexpr uint32_t FLAG_DISTRIBUTION = 0x4;
constexpr uint32_t VERSION_5050 = 0x05000500;

// Record tags used below.
constexpr uint32_t T_ID_MAPPINGS = 17, T_BIN_DATA = 18, T_FACE_NAME = 19, T_BORDER_FILL = 20,
                   T_CHAR_SHAPE = 21, T_PARA_SHAPE = 25, T_STYLE = 26, T_DISTRIBUTE = 28,
                   T_PARA_HEADER = 66, T_PARA_TEXT = 67, T_PARA_CHAR_SHAPE = 68,
                   T_PARA_LINE_SEG = 69, T_CTRL_HEADER = 71, T_LIST_HEADER = 72, T_PAGE_DEF = 73,
                   T_TABLE = 77;

inline Bytes file_header(uint32_t version, uint32_t flags) {
    ByteBuilder b;
    b.ascii("HWP Document File").pad_to(32); // signature, NUL-padded
    b.u32(version).u32(flags);               // version 0xMMnnPPrr, flags
    b.u32(0).u32(0).u8(0);                   // licence, encrypt version, KOGL country
    return b.pad_to(256).take();
}

// Eight code units of an extended or inline control: code, id (low word first), 4 spare, code.
inline std::u16string ctrl_units(char16_t code, uint32_t id) {
    std::u16string s;
    s.push_back(code);
    s.push_back(static_cast<char16_t>(id & 0xFFFF));
    s.push_back(static_cast<char16_t>(id >> 16));
    s.append(4, u'\0');
    s.push_back(code);
    return s;
}

inline uint32_t ctrl_id(const char (&s)[5]) {
    return (static_cast<uint32_t>(s[0]) << 24) | (static_cast<uint32_t>(s[1]) << 16) |
           (static_cast<uint32_t>(s[2]) << 8) | static_cast<uint32_t>(s[3]);
}

// CHAR_SHAPE with the given attribute word (the test document passes italic, bold, underline
// below).
inline Bytes char_shape_payload(uint32_t attr) {
    ByteBuilder p;
    for (int i = 0; i < 7; ++i) {
        p.u16(i == 1 ? 0 : 1); // font id per slot
    }
    for (int i = 0; i < 7; ++i) {
        p.u8(90); // width ratio
    }
    for (int i = 0; i < 7; ++i) {
        p.u8(static_cast<uint8_t>(-5)); // spacing
    }
    for (int i = 0; i < 7; ++i) {
        p.u8(100); // relative size
    }
    for (int i = 0; i < 7; ++i) {
        p.u8(0); // vertical offset
    }
    p.u32(1200);                                     // base size, 12 pt
    p.u32(attr);                                     // attributes
    p.u8(0).u8(0);                                   // shadow offsets
    p.u32(0x000000FF).u32(0).u32(0xFFFFFFFF).u32(0); // text, underline, shade, shadow colour
    p.u16(1).u32(0);                                 // border fill, strike-out colour
    return p.take();
}

inline Bytes doc_info_stream() {
    ByteBuilder s;
    {
        ByteBuilder p; // ID_MAPPINGS: bin data, 7 font slots, border fills, char shapes ...
        p.u32(1).u32(2).u32(1).u32(0).u32(0).u32(0).u32(0).u32(0);
        p.u32(1).u32(1).u32(0).u32(0).u32(0).u32(1).u32(1).u32(0).u32(0).u32(0);
        s.bytes(record(T_ID_MAPPINGS, 0, p.data()));
    }
    {
        ByteBuilder p; // BIN_DATA: embedding, never compressed; id 1; extension
        p.u16(0x1 | 0x20).u16(1).utf16_prefixed(u"png");
        s.bytes(record(T_BIN_DATA, 0, p.data()));
    }
    const char16_t* faces[] = {u"함초롬바탕", u"함초롬돋움", u"Latin Face"};
    for (const char16_t* face : faces) {
        ByteBuilder p; // FACE_NAME: attr (0x80 = has substitute), name, substitute
        p.u8(0x80).utf16_prefixed(face).u8(1).utf16_prefixed(u"Subst");
        s.bytes(record(T_FACE_NAME, 0, p.data()));
    }
    {
        ByteBuilder p; // BORDER_FILL: attr; 4 borders and a diagonal (type, width, COLORREF)
        p.u16(0);
        for (int i = 0; i < 4; ++i) {
            p.u8(1).u8(2).u32(0x000000FF);
        }
        p.u8(0).u8(0).u32(0);
        p.u32(1).u32(0x00CCBBAA).u32(0).u32(0); // fill: solid; background, pattern colour, type
        s.bytes(record(T_BORDER_FILL, 0, p.data()));
    }
    s.bytes(record(T_CHAR_SHAPE, 0, char_shape_payload(0x1 | 0x2 | (1u << 2))));
    {
        ByteBuilder p;  // PARA_SHAPE (values doubled, as stored)
        p.u32(3u << 2); // attr1: centred
        p.u32(2000).u32(0).u32(static_cast<uint32_t>(-600)); // left, right, indent
        p.u32(0).u32(400).u32(160);                          // before, after, legacy line spacing
        p.u16(0).u16(0).u16(1);                              // tab def, numbering, border fill
        p.zeros(8);                                          // border offsets
        p.u32(0).u32(1).u32(1800); // attr2, attr3 (fixed spacing), spacing
        s.bytes(record(T_PARA_SHAPE, 0, p.data()));
    }
    {
        ByteBuilder p; // STYLE: names, kind, next, language, para shape, char shape
        p.utf16_prefixed(u"바탕글").utf16_prefixed(u"Normal").u8(0).u8(0).u16(1042).u16(0).u16(0);
        s.bytes(record(T_STYLE, 0, p.data()));
    }
    return s.take();
}

inline Bytes paragraph_header(uint32_t chars, uint16_t runs, uint16_t segments) {
    ByteBuilder p;
    p.u32(chars).u32(0);              // character count, control mask
    p.u16(0).u8(0).u8(0);             // para shape, style, break type
    p.u16(runs).u16(0).u16(segments); // char-shape runs, range tags, line segments
    p.u32(0).u16(0);                  // instance id, change tracking
    return p.take();
}

inline Bytes para_text(std::u16string_view text) {
    ByteBuilder p;
    p.utf16(text);
    return p.take();
}

// A paragraph at `level` with one character-shape run and one line of `width`.
inline Bytes one_line_paragraph(uint16_t level, std::u16string_view text, int32_t width) {
    ByteBuilder s;
    s.bytes(record(T_PARA_HEADER, level, paragraph_header(static_cast<uint32_t>(text.size()), 1, 1)));
    s.bytes(record(T_PARA_TEXT, level + 1u, para_text(text)));
    ByteBuilder runs;
    runs.u32(0).u32(0);
    s.bytes(record(T_PARA_CHAR_SHAPE, level + 1u, runs.data()));
    ByteBuilder seg; // start, vpos, height, text height, baseline, spacing, start x, width, flags
    seg.u32(0).u32(0).u32(1000).u32(1000).u32(850).u32(600).u32(0).u32(width).u32(0x60000);
    s.bytes(record(T_PARA_LINE_SEG, level + 1u, seg.data()));
    return s.take();
}

// The first paragraph of a section, whose `text` starts with the section definition's slot:
// one line, then the 'secd' control with a portrait A4 page. Its other controls follow.
inline Bytes section_start(std::u16string_view text) {
    ByteBuilder s;
    s.bytes(one_line_paragraph(0, text, 42520));
    ByteBuilder secd; // id, attr, gap, grids, tab, numbering shape, start page ...
    secd.u32(ctrl_id("secd")).u32(0).u16(1134).u16(0).u16(0).u32(8000).u16(0).u16(1).zeros(8);
    s.bytes(record(T_CTRL_HEADER, 1, secd.data()));
    ByteBuilder page; // paper, margins left right top bottom header footer, gutter, attr
    page.u32(59528).u32(84188).u32(8504).u32(8504).u32(5668).u32(4252).u32(4252).u32(4252);
    page.u32(0).u32(0);
    s.bytes(record(T_PAGE_DEF, 2, page.data()));
    return s.take();
}

inline Bytes section_stream() {
    const uint32_t SECD = ctrl_id("secd");
    const uint32_t COLD = ctrl_id("cold");
    const uint32_t TBL = ctrl_id("tbl ");
    std::u16string text = ctrl_units(2, SECD) + ctrl_units(2, COLD) + u"가" + ctrl_units(11, TBL) +
                          u"나" + ctrl_units(9, 0) + u"\r";
    ByteBuilder s;
    s.bytes(record(T_PARA_HEADER, 0, paragraph_header(static_cast<uint32_t>(text.size()), 2, 1)));
    s.bytes(record(T_PARA_TEXT, 1, para_text(text)));
    {
        ByteBuilder p; // PARA_CHAR_SHAPE: (position, shape id) pairs
        p.u32(0).u32(0).u32(25).u32(1);
        s.bytes(record(T_PARA_CHAR_SHAPE, 1, p.data()));
    }
    {
        ByteBuilder p; // PARA_LINE_SEG: start, vpos, height, text height, baseline, spacing,
                       // horizontal start, width, flags
        p.u32(0).u32(0).u32(1000).u32(1000).u32(850).u32(600).u32(0).u32(42520).u32(0x60000);
        s.bytes(record(T_PARA_LINE_SEG, 1, p.data()));
    }
    // A record of a tag this reader does not know, with a child, must be skipped.
    s.bytes(record(0x201, 1, to_bytes("app data")));
    s.bytes(record(0x202, 2, to_bytes("nested")));
    {
        ByteBuilder p; // 'secd': id, attr, gap, grids, tab, numbering shape, start page ...
        p.u32(SECD).u32(0).u16(1134).u16(0).u16(0).u32(8000).u16(0).u16(3).zeros(8);
        s.bytes(record(T_CTRL_HEADER, 1, p.data()));
        ByteBuilder d; // PAGE_DEF: A4 stored portrait-wise, landscape bit set
        d.u32(59528).u32(84188).u32(8504).u32(8504).u32(5668).u32(4252).u32(4252).u32(4252);
        d.u32(0).u32(1);
        s.bytes(record(T_PAGE_DEF, 2, d.data()));
    }
    {
        ByteBuilder p; // 'cold': id, attr (2 columns, same width), gap, attr2, separator
        p.u32(COLD).u16((2u << 2) | (1u << 12)).u16(1134).u16(0).u8(1).u8(0).u32(0);
        s.bytes(record(T_CTRL_HEADER, 1, p.data()));
    }
    {
        ByteBuilder p; // 'tbl ': id, attr (inline), offsets, size, z-order, margins, instance
        p.u32(TBL).u32(1).u32(0).u32(0).u32(20000).u32(3000).u32(0).zeros(8).u32(7).u32(0);
        s.bytes(record(T_CTRL_HEADER, 1, p.data()));
        ByteBuilder t; // TABLE: attr, rows, cols, spacing, margins, cells per row, border fill
        t.u32(0).u16(1).u16(2).u16(0).zeros(8).u16(2).u16(1).u16(0);
        s.bytes(record(T_TABLE, 2, t.data()));
        const char16_t* cells[] = {u"셀1\r", u"셀2\r"};
        for (uint16_t col = 0; col < 2; ++col) {
            ByteBuilder l; // LIST_HEADER: paragraphs, attr (centred), spare, address, span,
                           // size, margins, border fill
            l.u16(1).u32(1u << 21).u16(0).u16(col).u16(0).u16(1).u16(1).u32(10000).u32(3000);
            l.zeros(8).u16(1);
            s.bytes(record(T_LIST_HEADER, 2, l.data()));
            s.bytes(record(T_PARA_HEADER, 2, paragraph_header(4, 1, 0)));
            // The second cell's text uses the extended size form.
            s.bytes(record(T_PARA_TEXT, 3, para_text(cells[col]), col == 1));
        }
    }
    // A paragraph holding only its end mark has no text record.
    s.bytes(record(T_PARA_HEADER, 0, paragraph_header(1, 1, 0)));
    return s.take();
}

struct Hwp5Parts {
    uint32_t version = VERSION_5050;
    uint32_t flags = FLAG_COMPRESSED;
    Bytes doc_info = doc_info_stream();
    Bytes section = section_stream();
};

inline Bytes build_hwp5(const Hwp5Parts& parts) {
    bool compressed = parts.flags & FLAG_COMPRESSED;
    auto pack = [&](const Bytes& b) { return compressed ? zlib_deflate_raw(b) : b; };
    return CfbBuilder()
        .stream("FileHeader", file_header(parts.version, parts.flags))
        .stream("DocInfo", pack(parts.doc_info))
        .stream("BodyText/Section0", pack(parts.section))
        .stream("BinData/BIN0001.png", Bytes{0x89, 'P', 'N', 'G', 1, 2, 3})
        .build()
        .bytes;
}

} // namespace lumadoc::engine::test
