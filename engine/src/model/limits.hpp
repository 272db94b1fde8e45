#pragma once

// How large a document the engine takes on. In the viewer the engine runs as WebAssembly with a
// heap that can grow to 2 GiB and no further: an allocation past that aborts the module. Every
// input therefore has to stay within bounds that keep the heap well below it, while real
// documents never come near them.
//
// What real documents reach (the shared sample documents, December 2026): the largest, a
// 76-page request for proposal, has a 577 KB section stream (7.8 KB per page), 3,687 paragraphs
// (tables' cells included), 65,704 characters, 4,327 character-shape runs, 4,430 lines, 2,146
// table cells and 149 objects; the largest HWPX has a 911 KB section XML for about 20 pages
// (~31 KB per page, one tag per ~46 bytes, one attribute per ~19 bytes) and 1.9 MB of parts in
// all. Their pictures are 14-104 KB. Very long real documents (books, collected statutes) run to
// a few thousand pages, photo reports to a few hundred MB of pictures.
//
// The caps below sit 50-500 times above the samples and, where a page count converts, above
// several thousand pages. Their worst case together, measured as the WebAssembly engine holds it:
// the file (256 MB), one XML part's tree while it is read (at most 3M nodes of 60 bytes and 6M
// attributes of 32 bytes: ~550 MB with the text), the model at every cap (~400 MB), then layout
// boxes (~160 MB, after the tree is gone) and a page's pictures (128 MB). That stays near 1.2 GB,
// so the heap never reaches its maximum; an XML part costs the reader about 5 bytes per byte in
// real documents, which the part cap of 64 MB keeps at ~350 MB.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lumadoc/engine/result.hpp"

namespace lumadoc::engine {

// The file itself is copied into the engine's heap; larger files are refused before the copy.
inline constexpr uint64_t MAX_DOCUMENT_BYTES = uint64_t{256} << 20;
// One HWPX XML part (~2,000 pages of one section at 31 KB a page), and how many tags and
// attributes it may hold: a real 64 MB part has ~1.5M tags and ~3.5M attributes, and these
// counts, not the bytes, bound what the tree costs for dense hostile markup.
inline constexpr uint64_t MAX_XML_PART_BYTES = uint64_t{64} << 20;
inline constexpr size_t MAX_XML_TAGS = 3'000'000;
inline constexpr size_t MAX_XML_ATTRIBUTES = 6'000'000;
// One HWP 5 record stream after inflating (~8,000 pages at 7.8 KB a page).
inline constexpr uint64_t MAX_RECORD_STREAM_BYTES = uint64_t{64} << 20;
// Everything unpacked from one file together (parts and pictures): bounds the time spent
// inflating, since a deflate stream may expand a thousandfold.
inline constexpr uint64_t MAX_UNPACKED_BYTES = uint64_t{512} << 20;
// Embedded pictures: their bytes stay in memory, and each shown one once more as a data URI.
inline constexpr uint64_t MAX_PICTURE_BYTES = uint64_t{256} << 20;
inline constexpr size_t MAX_PICTURES = 10'000;
// The model, counted over the whole document with every nested paragraph.
inline constexpr size_t MAX_PARAGRAPHS = 500'000;
inline constexpr size_t MAX_TEXT_UNITS = size_t{32} << 20; // characters, control slots included
inline constexpr size_t MAX_CHAR_RUNS = 2'000'000;
inline constexpr size_t MAX_LINE_SEGMENTS = 2'000'000;
inline constexpr size_t MAX_TABLE_CELLS = 500'000;
inline constexpr size_t MAX_OBJECTS = 200'000; // controls and drawing objects, grouped ones too
inline constexpr size_t MAX_SHAPE_POINTS = 4'000'000;
// Layout: pages, and the lines, cells and objects placed on them (headers, footers and master
// pages are placed again on every page, so these can outgrow the model).
inline constexpr size_t MAX_PAGES = 20'000;
inline constexpr size_t MAX_LAYOUT_BOXES = 4'000'000;
inline constexpr size_t MAX_PAGE_BOXES = 100'000;
// Data URIs written into one page's SVG; pictures beyond this are drawn as missing ones.
inline constexpr size_t MAX_PAGE_PICTURE_BYTES = size_t{128} << 20;

enum class Measure { Bytes, Count, Pages };

// "문서가 너무 큽니다: 구역 XML 450 MB (최대 64 MB)": `what` has `amount`, over `limit`.
Error too_large(std::string_view what, uint64_t amount, uint64_t limit, Measure measure);
// "문서가 너무 큽니다: 문단 500,000개 초과": the reader stopped counting at the cap.
Error over_limit(std::string_view what, uint64_t limit, Measure measure);

// What a document holds while it is read, against the caps above. The first count over its cap
// becomes the error of the open; after that every call fails, and the readers stop adding.
class ReadBudget {
public:
    bool paragraphs(size_t n = 1) { return take(m_paragraphs, n, MAX_PARAGRAPHS, "문단"); }
    bool text_units(size_t n) { return take(m_text_units, n, MAX_TEXT_UNITS, "글자"); }
    bool char_runs(size_t n) { return take(m_char_runs, n, MAX_CHAR_RUNS, "글자 모양 구간"); }
    bool line_segments(size_t n) { return take(m_lines, n, MAX_LINE_SEGMENTS, "줄"); }
    bool table_cells(size_t n = 1) { return take(m_cells, n, MAX_TABLE_CELLS, "표 칸"); }
    bool objects(size_t n = 1) { return take(m_objects, n, MAX_OBJECTS, "개체"); }
    bool shape_points(size_t n) { return take(m_points, n, MAX_SHAPE_POINTS, "도형 점"); }
    bool pictures(size_t n = 1) { return take(m_pictures, n, MAX_PICTURES, "그림"); }

    // Bytes a part may still unpack to: the part's own cap or what is left of the total.
    uint64_t unpack_room(uint64_t part_cap) const;
    // Checks a part of known size before it is unpacked, and books it.
    Result<void> unpack(std::string_view what, uint64_t size, uint64_t part_cap);
    // The error for a part that inflated past unpack_room(part_cap).
    Error unpack_overrun(std::string_view what, uint64_t part_cap) const;
    Result<void> picture_bytes(uint64_t size);

    bool ok() const { return !m_error.has_value(); }
    // Meaningful once ok() is false.
    const Error& error() const { return *m_error; }
    // Stops the readers with an error found elsewhere (a part over its cap).
    void fail(Error e);

private:
    bool take(size_t& used, size_t n, size_t cap, std::string_view what);

    size_t m_paragraphs = 0;
    size_t m_text_units = 0;
    size_t m_char_runs = 0;
    size_t m_lines = 0;
    size_t m_cells = 0;
    size_t m_objects = 0;
    size_t m_points = 0;
    size_t m_pictures = 0;
    uint64_t m_unpacked = 0;
    uint64_t m_picture_bytes = 0;
    std::optional<Error> m_error;
};

} // namespace lumadoc::engine
