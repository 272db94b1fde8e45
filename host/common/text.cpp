#include "host/common/text.hpp"

#include <cstdint>
#include <cstring>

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

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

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

} // namespace

bool is_valid_utf8(std::string_view text) {
    auto p = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* end = p + text.size();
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

} // namespace lumadoc::host
