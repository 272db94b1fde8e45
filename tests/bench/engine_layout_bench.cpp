// Figures for the whole page pipeline: open + paginate + SVG of every page of the longest shared
// sample document, with the fixed-metric measurer (no font lookups in the figure), and the first
// six pages alone (what the viewer shows first); and the layout of one equation. Prints times;
// never fails on them.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "lumadoc/engine/engine.hpp"
#include "lumadoc/engine/pages.hpp"
#include "hwp5_test_builder.hpp"
#include "svg/equation.hpp"

namespace {

namespace fs = std::filesystem;
using namespace lumadoc::engine;

constexpr const char* LONGEST = "hwp5_rfp_long_tables.hwp";

std::vector<uint8_t> read_fixture(const char* name) {
    std::ifstream in(fs::path(LUMADOC_FIXTURES_DIR) / name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void render_pages(benchmark::State& state, size_t max_pages) {
    auto bytes = read_fixture(LONGEST);
    if (bytes.empty()) {
        state.SkipWithError("sample document not found");
        return;
    }
    FixedMetricMeasurer measurer;
    size_t pages = 0;
    size_t svg_bytes = 0;
    for (auto _ : state) {
        auto doc = open_document(bytes);
        if (!doc) {
            state.SkipWithError(doc.error().message.c_str());
            return;
        }
        auto paged = PagedDocument::build(std::move(doc).value(), measurer);
        pages = std::min(paged.page_count(), max_pages);
        svg_bytes = 0;
        for (size_t i = 0; i < pages; ++i) {
            std::string svg = paged.render_svg(i, measurer);
            svg_bytes += svg.size();
            benchmark::DoNotOptimize(svg);
        }
    }
    state.counters["pages"] = static_cast<double>(pages);
    state.counters["svg_bytes"] = static_cast<double>(svg_bytes);
}

void BM_OpenLayoutSvgAllPages(benchmark::State& state) {
    render_pages(state, SIZE_MAX);
}
void BM_OpenLayoutSvgFirstSixPages(benchmark::State& state) {
    render_pages(state, 6);
}

// One equation of the kind a textbook page carries, laid out with the fixed-metric measurer.
void BM_LayoutEquation(benchmark::State& state) {
    constexpr std::string_view SCRIPT =
        "x = {-b +- sqrt {b^2 - 4ac}} over {2a} ~ , ~ sum from {i=1} to n i^2 = "
        "LEFT ( {n(n+1)(2n+1)} over 6 RIGHT ) ~ , ~ A = pmatrix{alpha & beta # gamma & delta}";
    FixedMetricMeasurer measurer;
    size_t svg_bytes = 0;
    for (auto _ : state) {
        EquationLayout e = layout_equation(SCRIPT, 16, 0, measurer);
        svg_bytes = e.svg.size();
        benchmark::DoNotOptimize(e);
    }
    state.counters["svg_bytes"] = static_cast<double>(svg_bytes);
}

// A generated document holding one table of rows x 5 cells, each with one short paragraph, as
// the writer stores it (uncompressed): parse, paginate and draw every page.
std::vector<uint8_t> big_table_document(uint16_t rows) {
    using namespace lumadoc::engine::test;
    const uint16_t cols = 5;
    const uint32_t SECD = ctrl_id("secd");
    const uint32_t TBL = ctrl_id("tbl ");
    std::u16string text = ctrl_units(2, SECD) + ctrl_units(11, TBL) + u"\r";
    ByteBuilder s;
    s.bytes(section_start(text));
    ByteBuilder runs;
    runs.u32(0).u32(0);
    ByteBuilder tbl; // top and bottom wrapping, relative to the paragraph
    tbl.u32(TBL).u32((1u << 21) | (2u << 3)).u32(0).u32(0).u32(42520).u32(rows * 1282u).u32(0);
    tbl.zeros(8).u32(1).u32(0);
    s.bytes(record(T_CTRL_HEADER, 1, tbl.data()));
    ByteBuilder t;
    t.u32(0).u16(rows).u16(cols).u16(0).zeros(8);
    for (uint16_t r = 0; r < rows; ++r) {
        t.u16(cols);
    }
    t.u16(1);
    s.bytes(record(T_TABLE, 2, t.data()));
    for (uint16_t r = 0; r < rows; ++r) {
        for (uint16_t c = 0; c < cols; ++c) {
            ByteBuilder l;
            l.u16(1).u32(0).u16(0).u16(c).u16(r).u16(1).u16(1).u32(8504).u32(282);
            l.u16(141).u16(141).u16(141).u16(141).u16(1);
            s.bytes(record(T_LIST_HEADER, 2, l.data()));
            std::u16string cell = u"셀 " + std::u16string(1, static_cast<char16_t>(u'0' + c)) + u"\r";
            s.bytes(record(T_PARA_HEADER, 2, paragraph_header(static_cast<uint32_t>(cell.size()), 1, 1)));
            s.bytes(record(T_PARA_TEXT, 3, para_text(cell)));
            s.bytes(record(T_PARA_CHAR_SHAPE, 3, runs.data()));
            ByteBuilder cs;
            cs.u32(0).u32(0).u32(1000).u32(1000).u32(850).u32(600).u32(0).u32(8222).u32(0x60000);
            s.bytes(record(T_PARA_LINE_SEG, 3, cs.data()));
        }
    }
    Hwp5Parts parts;
    parts.flags = 0;
    parts.section = s.take();
    return build_hwp5(parts);
}

void BM_BigTableParseLayoutSvg(benchmark::State& state) {
    auto bytes = big_table_document(static_cast<uint16_t>(state.range(0)));
    FixedMetricMeasurer measurer;
    size_t pages = 0;
    for (auto _ : state) {
        auto doc = open_document(bytes);
        if (!doc) {
            state.SkipWithError(doc.error().message.c_str());
            return;
        }
        auto paged = PagedDocument::build(std::move(doc).value(), measurer);
        pages = paged.page_count();
        for (size_t i = 0; i < pages; ++i) {
            benchmark::DoNotOptimize(paged.render_svg(i, measurer));
        }
    }
    state.counters["cells"] = static_cast<double>(state.range(0) * 5);
    state.counters["pages"] = static_cast<double>(pages);
    state.counters["file_bytes"] = static_cast<double>(bytes.size());
}

BENCHMARK(BM_BigTableParseLayoutSvg)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenLayoutSvgAllPages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenLayoutSvgFirstSixPages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayoutEquation)->Unit(benchmark::kMicrosecond);

} // namespace
