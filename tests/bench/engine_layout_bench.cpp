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

BENCHMARK(BM_OpenLayoutSvgAllPages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenLayoutSvgFirstSixPages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayoutEquation)->Unit(benchmark::kMicrosecond);

} // namespace
