/*
 * Times decode_text on Korean UTF-8, plain ASCII, CP949 and damaged UTF-8, and is_valid_utf8 alone
 * on the Korean text. Each input is a function-local static, built on first use and then shared;
 * the CP949 and damaged ones are derived from the Korean one. run_decode first makes an untimed
 * trial decode and gives up unless the detected encoding is the expected one, so that a figure is
 * not reported for the wrong path.
 */
#include "host/commands/text_decoding.hpp"
#include "host/common/text.hpp"

#include <benchmark/benchmark.h>
#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <string>
#include <vector>

namespace {

using namespace lumadoc::host;

constexpr std::size_t TEN_MB = 10 * 1000 * 1000;

// Korean Markdown with the usual share of ASCII markup, spaces and English words.
const std::string& korean_markdown() {
    static const std::string text = [] {
        const std::string paragraph =
            "## 3. 문서 보기 설정\n\n"
            "뷰어는 마크다운, PDF, 한글 문서를 한 창에서 보여 줍니다. `Ctrl+R`을 누르면 다시 "
            "읽고, 스크롤 위치는 문서마다 기억합니다 (see [notes](./notes.md)).\n"
            "- 첫째 항목: 표와 그림이 들어간 보고서\n"
            "- Second item with **bold** text and 숫자 12345\n\n";
        std::string out;
        // Whole paragraphs are added, so the text ends at or slightly past TEN_MB and not in the
        // middle of a character.
        while (out.size() < TEN_MB)
            out += paragraph;
        return out;
    }();
    return text;
}

const std::string& ascii_markdown() {
    static const std::string text = [] {
        const std::string paragraph = "## Section\n\nPlain English text with `code` and a "
                                      "[link](./other.md), repeated to fill the buffer.\n\n";
        std::string out;
        while (out.size() < TEN_MB)
            out += paragraph;
        return out;
    }();
    return text;
}

const std::string& cp949_markdown() {
    static const std::string text = [] {
        const std::string& utf8 = korean_markdown();
        // ICU calls do nothing once status holds a failure, so the single check after the last
        // call covers the whole conversion.
        UErrorCode status = U_ZERO_ERROR;
        // UTF-8 text never needs more UTF-16 units than it has bytes; the extra unit leaves room
        // for the terminator.
        std::vector<UChar> utf16(utf8.size() + 1);
        int32_t length = 0;
        u_strFromUTF8(utf16.data(), static_cast<int32_t>(utf16.size()), &length, utf8.data(),
                      static_cast<int32_t>(utf8.size()), &status);
        UConverter* converter = ucnv_open("windows-949-2000", &status);
        std::string out(utf8.size() * 2, '\0');
        int32_t written = ucnv_fromUChars(converter, out.data(), static_cast<int32_t>(out.size()),
                                          utf16.data(), length, &status);
        ucnv_close(converter);
        // A failed conversion leaves an empty string, which run_decode turns into a skipped
        // benchmark.
        out.resize(U_SUCCESS(status) ? static_cast<std::size_t>(written) : 0);
        return out;
    }();
    return text;
}

// UTF-8 text with a damaged sequence every 4 KB, which the code page does not accept either.
const std::string& damaged_markdown() {
    static const std::string text = [] {
        std::string out = korean_markdown();
        // The byte 0xFF occurs nowhere in valid UTF-8, so it does damage wherever it lands, be it
        // on an ASCII letter or inside a Korean syllable.
        for (std::size_t i = 1000; i < out.size(); i += 4096)
            out[i] = '\xFF';
        return out;
    }();
    return text;
}

void run_decode(benchmark::State& state, const std::string& input, TextEncoding expected) {
    if (input.empty() || decode_text(input).encoding != expected) {
        state.SkipWithError("the input does not decode as intended");
        return;
    }
    for (auto _ : state) {
        // The copy is kept off the clock; otherwise each pass would also measure copying the whole
        // input. Freeing the decoded text does fall inside the timed part, at the end of the
        // iteration.
        state.PauseTiming();
        std::string bytes = input; // decode_text takes the buffer over, as read_markdown does
        state.ResumeTiming();
        DecodedText decoded = decode_text(std::move(bytes));
        benchmark::DoNotOptimize(decoded.text.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(input.size()));
}

void BM_DecodeUtf8Korean(benchmark::State& state) {
    run_decode(state, korean_markdown(), TextEncoding::Utf8);
}
void BM_DecodeUtf8Ascii(benchmark::State& state) {
    run_decode(state, ascii_markdown(), TextEncoding::Utf8);
}
void BM_DecodeCp949(benchmark::State& state) {
    // Bytes processed are those of the CP949 input. A Korean syllable takes two bytes there
    // against three in UTF-8, so equal MB/s does not mean equal characters per second.
    run_decode(state, cp949_markdown(), TextEncoding::Cp949);
}
void BM_DecodeDamaged(benchmark::State& state) {
    run_decode(state, damaged_markdown(), TextEncoding::Utf8Lossy);
}

// Uses the same buffer as BM_DecodeUtf8Korean, so the two times can be set side by side. The input
// is only read, so no copy is needed per iteration.
void BM_ValidateUtf8Korean(benchmark::State& state) {
    const std::string& input = korean_markdown();
    for (auto _ : state)
        benchmark::DoNotOptimize(is_valid_utf8(input));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(input.size()));
}

BENCHMARK(BM_DecodeUtf8Korean)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeUtf8Ascii)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeCp949)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeDamaged)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ValidateUtf8Korean)->Unit(benchmark::kMillisecond);

} // namespace
