#include "host/common/text.hpp"

#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace lumadoc::host {

namespace {

constexpr std::uint64_t HIGH_BITS = 0x8080808080808080ULL;
constexpr std::string_view REPLACEMENT_CHARACTER = "\xEF\xBF\xBD";

// The bytes that may follow a lead byte: how many continuation bytes it takes and the range of
// the first of them, which is where overlong forms, surrogates and values past U+10FFFF are
// excluded. Every later continuation byte lies in 80..BF.
struct LeadByte {
    std::uint8_t continuation_count; // 0 for a byte that cannot start a sequence
    std::uint8_t first_low;
    std::uint8_t first_high;
};

constexpr LeadByte lead_byte(unsigned char c) {
    if (c >= 0xC2 && c <= 0xDF)
        return {1, 0x80, 0xBF};
    if (c == 0xE0)
        return {2, 0xA0, 0xBF};
    if (c == 0xED)
        return {2, 0x80, 0x9F};
    if (c >= 0xE1 && c <= 0xEF)
        return {2, 0x80, 0xBF};
    if (c == 0xF0)
        return {3, 0x90, 0xBF};
    if (c >= 0xF1 && c <= 0xF3)
        return {3, 0x80, 0xBF};
    if (c == 0xF4)
        return {3, 0x80, 0x8F};
    return {0, 0, 0};
}

struct LeadTable {
    LeadByte entries[256];
    constexpr LeadTable() : entries{} {
        for (int c = 0; c < 256; ++c)
            entries[c] = lead_byte(static_cast<unsigned char>(c));
    }
};

constexpr LeadTable LEADS;

bool is_continuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

bool ascii_block(const unsigned char* p) {
    std::uint64_t a;
    std::uint64_t b;
    std::memcpy(&a, p, 8);
    std::memcpy(&b, p + 8, 8);
    return ((a | b) & HIGH_BITS) == 0;
}

// Length of the valid sequence that starts with the non-ASCII byte at `p`, or 0.
std::size_t valid_sequence_length(const unsigned char* p, const unsigned char* end) {
    const LeadByte& lead = LEADS.entries[*p];
    std::size_t count = lead.continuation_count;
    if (count == 0 || static_cast<std::size_t>(end - p) <= count)
        return 0;
    if (p[1] < lead.first_low || p[1] > lead.first_high)
        return 0;
    if (count >= 2 && !is_continuation(p[2]))
        return 0;
    if (count == 3 && !is_continuation(p[3]))
        return 0;
    return count + 1;
}

bool is_valid_utf8_scalar(const unsigned char* p, const unsigned char* end) {
    while (p < end) {
        if (end - p >= 16) {
            if (ascii_block(p)) {
                p += 16;
                continue;
            }
            // Mixed text: walk this block sequence by sequence before trying the fast path again.
            const unsigned char* block_end = p + 16;
            while (p < block_end) {
                if (*p < 0x80) {
                    ++p;
                    continue;
                }
                std::size_t length = valid_sequence_length(p, end);
                if (length == 0)
                    return false;
                p += length;
            }
            continue;
        }
        if (*p < 0x80) {
            ++p;
            continue;
        }
        std::size_t length = valid_sequence_length(p, end);
        if (length == 0)
            return false;
        p += length;
    }
    return true;
}

#if defined(__x86_64__)

// Checks 32 bytes at a time with table lookups on nibbles of each byte and of the byte before
// it (the method of Keiser and Lemire): every ill-formed pair sets a bit that survives the AND
// of three lookups, and the positions that must hold the 2nd to 4th byte of a longer sequence are
// compared with the positions that do. Sequences running past the last whole block are left to
// the caller.
namespace avx2 {

constexpr char TOO_SHORT = 1 << 0;  // a lead byte followed by no continuation
constexpr char TOO_LONG = 1 << 1;   // ASCII followed by a continuation
constexpr char OVERLONG_3 = 1 << 2; // E0 80..9F
constexpr char TOO_LARGE = 1 << 3;  // F4 90..BF, F5..FF
constexpr char SURROGATE = 1 << 4;  // ED A0..BF
constexpr char OVERLONG_2 = 1 << 5; // C0, C1
constexpr char TOO_LARGE_1000 = 1 << 6;
constexpr char OVERLONG_4 = 1 << 6; // F0 80..8F
constexpr char TWO_CONTS = static_cast<char>(1 << 7);
constexpr char CARRY = TOO_SHORT | TOO_LONG | TWO_CONTS;

#define LUMADOC_TWICE(...) __VA_ARGS__, __VA_ARGS__

template <int N>
__attribute__((target("avx2"))) inline __m256i previous_bytes(__m256i input, __m256i previous) {
    return _mm256_alignr_epi8(input, _mm256_permute2x128_si256(previous, input, 0x21), 16 - N);
}

__attribute__((target("avx2"))) bool valid_blocks(const unsigned char* data, std::size_t size) {
    // The tables are laid out by hand, one group per range of nibble values.
    // clang-format off
    const __m256i first_high_table = _mm256_setr_epi8(LUMADOC_TWICE(
        TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG,
        TWO_CONTS, TWO_CONTS, TWO_CONTS, TWO_CONTS, TOO_SHORT | OVERLONG_2, TOO_SHORT,
        TOO_SHORT | OVERLONG_3 | SURROGATE, TOO_SHORT | TOO_LARGE | TOO_LARGE_1000 | OVERLONG_4));
    const __m256i first_low_table = _mm256_setr_epi8(LUMADOC_TWICE(
        CARRY | OVERLONG_3 | OVERLONG_2 | OVERLONG_4, CARRY | OVERLONG_2, CARRY, CARRY,
        CARRY | TOO_LARGE, CARRY | TOO_LARGE | TOO_LARGE_1000, CARRY | TOO_LARGE | TOO_LARGE_1000,
        CARRY | TOO_LARGE | TOO_LARGE_1000, CARRY | TOO_LARGE | TOO_LARGE_1000,
        CARRY | TOO_LARGE | TOO_LARGE_1000, CARRY | TOO_LARGE | TOO_LARGE_1000,
        CARRY | TOO_LARGE | TOO_LARGE_1000, CARRY | TOO_LARGE | TOO_LARGE_1000,
        CARRY | TOO_LARGE | TOO_LARGE_1000 | SURROGATE, CARRY | TOO_LARGE | TOO_LARGE_1000,
        CARRY | TOO_LARGE | TOO_LARGE_1000));
    const __m256i second_high_table = _mm256_setr_epi8(LUMADOC_TWICE(
        TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT,
        TOO_LONG | OVERLONG_2 | TWO_CONTS | OVERLONG_3 | TOO_LARGE_1000 | OVERLONG_4,
        TOO_LONG | OVERLONG_2 | TWO_CONTS | OVERLONG_3 | TOO_LARGE,
        TOO_LONG | OVERLONG_2 | TWO_CONTS | SURROGATE | TOO_LARGE,
        TOO_LONG | OVERLONG_2 | TWO_CONTS | SURROGATE | TOO_LARGE, TOO_SHORT, TOO_SHORT,
        TOO_SHORT, TOO_SHORT));
    // clang-format on
    const __m256i low_nibble = _mm256_set1_epi8(0x0F);
    const __m256i third_byte_threshold = _mm256_set1_epi8(static_cast<char>(0xE0 - 0x80));
    const __m256i fourth_byte_threshold = _mm256_set1_epi8(static_cast<char>(0xF0 - 0x80));
    const __m256i high_bit = _mm256_set1_epi8(static_cast<char>(0x80));
    // A block ending in these bytes has a sequence that the next block must complete.
    const __m256i incomplete_limit =
        _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                         -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, static_cast<char>(0xF0 - 1),
                         static_cast<char>(0xE0 - 1), static_cast<char>(0xC0 - 1));

    __m256i previous = _mm256_setzero_si256();
    __m256i previous_incomplete = _mm256_setzero_si256();
    __m256i error = _mm256_setzero_si256();
    for (std::size_t i = 0; i + 32 <= size; i += 32) {
        __m256i input = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i));
        if (_mm256_movemask_epi8(input) == 0) {
            error = _mm256_or_si256(error, previous_incomplete);
        } else {
            __m256i prev1 = previous_bytes<1>(input, previous);
            __m256i first_high = _mm256_shuffle_epi8(
                first_high_table, _mm256_and_si256(_mm256_srli_epi16(prev1, 4), low_nibble));
            __m256i first_low =
                _mm256_shuffle_epi8(first_low_table, _mm256_and_si256(prev1, low_nibble));
            __m256i second_high = _mm256_shuffle_epi8(
                second_high_table, _mm256_and_si256(_mm256_srli_epi16(input, 4), low_nibble));
            __m256i special =
                _mm256_and_si256(_mm256_and_si256(first_high, first_low), second_high);
            __m256i third =
                _mm256_subs_epu8(previous_bytes<2>(input, previous), third_byte_threshold);
            __m256i fourth =
                _mm256_subs_epu8(previous_bytes<3>(input, previous), fourth_byte_threshold);
            __m256i must_continue = _mm256_and_si256(_mm256_or_si256(third, fourth), high_bit);
            error = _mm256_or_si256(error, _mm256_xor_si256(must_continue, special));
            previous_incomplete = _mm256_subs_epu8(input, incomplete_limit);
        }
        previous = input;
    }
    return _mm256_testz_si256(error, error) != 0;
}

#undef LUMADOC_TWICE

bool cpu_has_avx2() {
    static const bool supported = __builtin_cpu_supports("avx2");
    return supported;
}

} // namespace avx2

#endif

} // namespace

bool is_valid_utf8(std::string_view text) {
    auto data = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* end = data + text.size();
#if defined(__x86_64__)
    if (text.size() >= 64 && avx2::cpu_has_avx2()) {
        std::size_t blocks = text.size() / 32 * 32;
        if (!avx2::valid_blocks(data, blocks))
            return false;
        // A sequence that runs past the blocks starts at most three bytes before their end.
        const unsigned char* resume = data + blocks - 3;
        while (resume < data + blocks && is_continuation(*resume))
            ++resume;
        return is_valid_utf8_scalar(resume, end);
    }
#endif
    return is_valid_utf8_scalar(data, end);
}

std::string replace_ill_formed_utf8(std::string_view bytes) {
    auto data = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t size = bytes.size();
    std::string out;
    out.reserve(size);
    std::size_t run_start = 0; // start of the well-formed bytes not yet copied
    std::size_t i = 0;
    while (i < size) {
        if (size - i >= 16 && ascii_block(data + i)) {
            i += 16;
            continue;
        }
        if (data[i] < 0x80) {
            ++i;
            continue;
        }
        const LeadByte& lead = LEADS.entries[data[i]];
        std::size_t j = i + 1;
        bool complete = lead.continuation_count > 0;
        unsigned char low = lead.first_low;
        unsigned char high = lead.first_high;
        for (std::size_t k = 0; complete && k < lead.continuation_count; ++k) {
            if (j >= size || data[j] < low || data[j] > high) {
                complete = false;
                break;
            }
            low = 0x80;
            high = 0xBF;
            ++j;
        }
        if (complete) {
            i = j;
            continue;
        }
        // data[i, j) is the maximal subpart; the byte at j, if any, starts afresh.
        out.append(bytes.substr(run_start, i - run_start));
        out.append(REPLACEMENT_CHARACTER);
        i = j;
        run_start = i;
    }
    out.append(bytes.substr(run_start));
    return out;
}

std::string shorten_for_message(std::string_view text, std::size_t max_bytes) {
    if (text.size() <= max_bytes)
        return std::string(text);
    std::size_t cut = max_bytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return std::string(text.substr(0, cut)) + "…";
}

} // namespace lumadoc::host
