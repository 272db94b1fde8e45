/*
 * Names the tag numbers found in record headers, each written as an offset from one base value.
 * The type matches Record::tag, so the constants compare with it directly, and inline constexpr
 * lets several source files include them without duplicate definitions.
 */
#pragma once

#include <cstdint>

namespace lumadoc::engine::tag {

inline constexpr uint16_t BEGIN = 0x10;
// Equal to BEGIN itself, so the two cannot both be case labels of one switch.
inline constexpr uint16_t DOCUMENT_PROPERTIES = BEGIN;
inline constexpr uint16_t ID_MAPPINGS = BEGIN + 1;
inline constexpr uint16_t BIN_DATA = BEGIN + 2;
inline constexpr uint16_t FACE_NAME = BEGIN + 3;
inline constexpr uint16_t BORDER_FILL = BEGIN + 4;
inline constexpr uint16_t CHAR_SHAPE = BEGIN + 5;
inline constexpr uint16_t TAB_DEF = BEGIN + 6;
inline constexpr uint16_t NUMBERING = BEGIN + 7;
inline constexpr uint16_t BULLET = BEGIN + 8;
inline constexpr uint16_t PARA_SHAPE = BEGIN + 9;
inline constexpr uint16_t STYLE = BEGIN + 10;
// Offset 11 has no name here; this one is 0x10 + 12 = 0x1C.
inline constexpr uint16_t DISTRIBUTE_DOC_DATA = BEGIN + 12;

// The second block starts at 0x10 + 50 = 0x42 and runs without gaps to 0x10 + 72 = 0x58.
inline constexpr uint16_t PARA_HEADER = BEGIN + 50;
inline constexpr uint16_t PARA_TEXT = BEGIN + 51;
inline constexpr uint16_t PARA_CHAR_SHAPE = BEGIN + 52;
inline constexpr uint16_t PARA_LINE_SEG = BEGIN + 53;
inline constexpr uint16_t PARA_RANGE_TAG = BEGIN + 54;
inline constexpr uint16_t CTRL_HEADER = BEGIN + 55;
inline constexpr uint16_t LIST_HEADER = BEGIN + 56;
inline constexpr uint16_t PAGE_DEF = BEGIN + 57;
inline constexpr uint16_t FOOTNOTE_SHAPE = BEGIN + 58;
inline constexpr uint16_t PAGE_BORDER_FILL = BEGIN + 59;
inline constexpr uint16_t SHAPE_COMPONENT = BEGIN + 60;
inline constexpr uint16_t TABLE = BEGIN + 61;
inline constexpr uint16_t SHAPE_COMPONENT_LINE = BEGIN + 62;
inline constexpr uint16_t SHAPE_COMPONENT_RECTANGLE = BEGIN + 63;
inline constexpr uint16_t SHAPE_COMPONENT_ELLIPSE = BEGIN + 64;
inline constexpr uint16_t SHAPE_COMPONENT_ARC = BEGIN + 65;
inline constexpr uint16_t SHAPE_COMPONENT_POLYGON = BEGIN + 66;
inline constexpr uint16_t SHAPE_COMPONENT_CURVE = BEGIN + 67;
inline constexpr uint16_t SHAPE_COMPONENT_OLE = BEGIN + 68;
inline constexpr uint16_t SHAPE_COMPONENT_PICTURE = BEGIN + 69;
inline constexpr uint16_t SHAPE_COMPONENT_CONTAINER = BEGIN + 70;
inline constexpr uint16_t CTRL_DATA = BEGIN + 71;
inline constexpr uint16_t EQEDIT = BEGIN + 72;

} // namespace lumadoc::engine::tag
