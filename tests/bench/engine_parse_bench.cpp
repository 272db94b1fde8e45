// Figures for the engine's reading stage: inflate throughput, open + body text of the shared
// sample documents (the longest one is the reference), and what refusing documents over the
// engine's caps costs. Prints times; never fails on them.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <zlib.h>

#include "container/inflate.hpp"
#include "hwp5_test_builder.hpp"
#include "lumadoc/engine/engine.hpp"

namespace {

namespace fs = std::filesystem;
using namespace lumadoc::engine;

std::vector<uint8_t> read_fixture(const char* name) {
    std::ifstream in(fs::path(LUMADOC_FIXTURES_DIR) / name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void open_and_extract(benchmark::State& state, const char* name) {
    auto bytes = read_fixture(name);
    // A file that cannot be opened yields an empty vector as well, because the stream iterator is
    // at its end from the start.
    if (bytes.empty()) {
        state.SkipWithError("sample document not found");
        return;
    }
    size_t chars = 0;
    for (auto _ : state) {
        auto doc = open_document(bytes);
        if (!doc) {
            state.SkipWithError(doc.error().message.c_str());
            return;
        }
        std::string text = extract_text(doc.value());
        chars = text.size();
        benchmark::DoNotOptimize(text);
    }
    // Throughput counts the bytes of the file as stored, not the text drawn from it; text_bytes
    // reports the latter.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
    state.counters["text_bytes"] = static_cast<double>(chars);
}

void inflate_text(benchmark::State& state) {
    // The fixed seed gives the same word order, and so the same input, on each run.
    std::mt19937 rng(1);
    std::vector<uint8_t> plain(4 << 20);
    const char* words[] = {"한글 ", "문서 ", "page ", "표 ", "section "};
    size_t pos = 0;
    while (pos < plain.size()) {
        const char* w = words[rng() % 5];
        // The second bound cuts the last word short, perhaps inside a multi-byte character, so
        // that exactly 4 MiB are filled. Deflate works on bytes and does not mind.
        for (const char* c = w; *c && pos < plain.size(); ++c) {
            plain[pos++] = static_cast<uint8_t>(*c);
        }
    }
    z_stream zs{};
    // Negative window bits ask for raw deflate with a 32 KB window and no zlib header or checksum,
    // the form inflate_raw is given here.
    deflateInit2(&zs, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // With deflateBound bytes of room, a single deflate call with Z_FINISH completes the stream,
    // so no output loop is needed; total_out then trims the buffer.
    std::vector<uint8_t> packed(deflateBound(&zs, static_cast<uLong>(plain.size())));
    zs.next_in = plain.data();
    zs.avail_in = static_cast<uInt>(plain.size());
    zs.next_out = packed.data();
    zs.avail_out = static_cast<uInt>(packed.size());
    deflate(&zs, Z_FINISH);
    packed.resize(zs.total_out);
    deflateEnd(&zs);
    for (auto _ : state) {
        auto out = inflate_raw(packed);
        benchmark::DoNotOptimize(out);
    }
    // Counted in inflated bytes: the figure is the rate at which output is produced.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * plain.size()));
}

} // namespace

BENCHMARK_CAPTURE(open_and_extract, longest_hwp5, "hwp5_rfp_long_tables.hwp")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(open_and_extract, longest_hwpx, "hwpx_3sections_jpeg_preview.hwpx")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(open_and_extract, distribution, "hwp5_distribution_v5110.hwp")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(inflate_text)->Unit(benchmark::kMillisecond);

// Raw deflate of `times` megabytes of zeros, made a megabyte at a time.
std::vector<uint8_t> deflated_zeros(size_t times) {
    std::vector<uint8_t> chunk(1 << 20, 0);
    std::vector<uint8_t> out;
    std::vector<uint8_t> buffer(256 * 1024);
    z_stream zs{};
    // Z_RLE looks for matches at distance one only, which is quick and is all a run of zeros
    // needs.
    deflateInit2(&zs, 6, Z_DEFLATED, -15, 8, Z_RLE);
    for (size_t i = 0; i < times; ++i) {
        zs.next_in = chunk.data();
        zs.avail_in = static_cast<uInt>(chunk.size());
        // A full output buffer may mean that more is pending, so deflate is called again until it
        // leaves room. Going on sooner would overwrite next_in while input was still unread.
        do {
            zs.next_out = buffer.data();
            zs.avail_out = static_cast<uInt>(buffer.size());
            // Only the last chunk ends the stream; the earlier ones leave it open, so all chunks
            // form one deflate stream. For times == 0 the loop is skipped and the result is empty.
            deflate(&zs, i + 1 == times ? Z_FINISH : Z_NO_FLUSH);
            out.insert(out.end(), buffer.begin(), buffer.end() - zs.avail_out);
        } while (zs.avail_out == 0);
    }
    deflateEnd(&zs);
    return out;
}

// Picks which document refuse_over_cap builds.
enum class OverCap { SectionStream, Paragraphs };

// Documents past a cap: a section stream that inflates to 1 GB, and 500,001 paragraphs. The
// refusal comes at the cap; peak_rss_mb is the process's peak resident size so far.
void refuse_over_cap(benchmark::State& state, OverCap which) {
    using namespace lumadoc::engine::test;
    // The document is built once, outside the timed loop, but the memory this takes still counts
    // towards the peak reported at the end.
    std::vector<uint8_t> bytes;
    if (which == OverCap::SectionStream) {
        bytes = CfbBuilder()
                    .stream("FileHeader", file_header(VERSION_5050, FLAG_COMPRESSED))
                    .stream("DocInfo", zlib_deflate_raw(doc_info_stream()))
                    .stream("BodyText/Section0", deflated_zeros(1024))
                    .build()
                    .bytes;
    } else {
        Hwp5Parts parts;
        parts.section.clear();
        // A record with no payload is just its 4-byte header, so the 500,001 of them take
        // 2,000,004 bytes.
        const Bytes empty = record(T_PARA_HEADER, 0, {});
        for (int i = 0; i <= 500'000; ++i) {
            parts.section.insert(parts.section.end(), empty.begin(), empty.end());
        }
        bytes = build_hwp5(parts);
    }
    for (auto _ : state) {
        auto doc = open_document(bytes);
        // Here success is the error: a document that opens was not stopped by the cap, and its
        // time would say nothing about a refusal.
        if (doc) {
            state.SkipWithError("the document opened");
            return;
        }
        benchmark::DoNotOptimize(doc);
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["file_bytes"] = static_cast<double>(bytes.size());
    // Linux gives ru_maxrss in kilobytes, hence the division. The mark never falls, so benchmarks
    // run earlier in the same process can set it.
    state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024;
}

BENCHMARK_CAPTURE(refuse_over_cap, section_stream_1gb, OverCap::SectionStream)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(refuse_over_cap, paragraphs_500001, OverCap::Paragraphs)
    ->Unit(benchmark::kMillisecond);
