/*
 * Expands raw DEFLATE data into a byte vector and computes CRC-32 checksums; the two share no
 * state. The decoder loops over blocks until one is marked final: a stored block is copied
 * directly, while the compressed kinds first obtain a literal/length code and a distance code and
 * then run the same symbol loop. All of them draw from one bit reader and append to one output
 * vector, which also serves as the history for back references. Running out of input sets a
 * lasting flag in the reader, so callers may read several fields before testing it, but must test
 * it before trusting the result.
 */
#include "container/inflate.hpp"

#include <array>
#include <cstring>

namespace lumadoc::engine {
namespace {

constexpr int MAX_BITS = 15;
constexpr int FAST_BITS = 10;
constexpr int MAX_LITLEN_CODES = 288;
constexpr int MAX_DIST_CODES = 32;

// Indexed by length symbol minus 257, with the extra bits added to the base. Symbol 266 is index
// 9: base 13 plus one extra bit, so a length of 13 or 14.
constexpr uint16_t LENGTH_BASE[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                      15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                      67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t LENGTH_EXTRA[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// Indexed by distance symbol. Symbol 10 has base 33 and four extra bits, covering distances 33 to
// 48.
constexpr uint16_t DIST_BASE[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                    33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                    1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t DIST_EXTRA[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// Code-length lengths arrive in this order, which puts rarely used ones last so that a block can
// leave them out.
constexpr uint8_t CODE_LENGTH_ORDER[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                           11, 4,  12, 3, 13, 2, 14, 1, 15};

// Reads bits starting from the lowest bit of each byte. The next bit to deliver is bit 0 of m_buf,
// m_avail counts the valid bits, and m_pos is the next byte not yet buffered.
class BitReader {
public:
    explicit BitReader(std::span<const uint8_t> in) : m_in(in) {}

    void refill() {
        // A byte is added only while at least 8 bits are free, so nothing is shifted out.
        // Afterwards at least 57 bits are held unless the input has run out, which covers any
        // single request made here.
        while (m_avail <= 56 && m_pos < m_in.size()) {
            m_buf |= static_cast<uint64_t>(m_in[m_pos++]) << m_avail;
            m_avail += 8;
        }
    }
    // Missing bits past the end read as zero; consuming them latches the overrun.
    uint32_t peek(unsigned n) {
        refill();
        return static_cast<uint32_t>(m_buf & ((uint64_t{1} << n) - 1));
    }
    void consume(unsigned n) {
        if (n > m_avail) {
            m_overrun = true;
            m_buf = 0;
            m_avail = 0;
            return;
        }
        m_buf >>= n;
        m_avail -= n;
    }
    uint32_t bits(unsigned n) {
        uint32_t v = peek(n);
        consume(n);
        // After an overrun the value is forced to 0, including when real bits made up part of it.
        return m_overrun ? 0 : v;
    }
    // Drops the partial byte and hands back whole buffered bytes to the input.
    void align_to_byte() {
        consume(m_avail % 8);
        m_pos -= m_avail / 8;
        m_buf = 0;
        m_avail = 0;
    }
    // Matches the logical read position only when the bit buffer is empty, so this and advance are
    // to be used after align_to_byte.
    size_t position() const { return m_pos; }
    void advance(size_t n) { m_pos += n; }
    std::span<const uint8_t> input() const { return m_in; }
    bool overrun() const { return m_overrun; }

private:
    std::span<const uint8_t> m_in;
    size_t m_pos = 0;
    uint64_t m_buf = 0;
    unsigned m_avail = 0;
    bool m_overrun = false;
};

// Huffman codes are sent from their highest bit while the reader delivers the lowest bit first, so
// a code must be mirrored before it can index the lookup table.
unsigned reverse_bits(unsigned code, int len) {
    unsigned r = 0;
    for (int i = 0; i < len; ++i) {
        r = (r << 1) | (code & 1);
        code >>= 1;
    }
    return r;
}

// Canonical Huffman code: a lookup table for short codes, a canonical walk for long ones.
struct Huffman {
    std::array<uint16_t, MAX_BITS + 1> count{};
    std::array<uint16_t, MAX_LITLEN_CODES> symbol{};
    std::array<uint16_t, 1u << FAST_BITS> fast{}; // (symbol << 4) | length; 0 = not here

    // False for an over-subscribed set of lengths; incomplete codes are allowed here and
    // fail on decode if an unused code appears.
    bool build(const uint8_t* lengths, int n) {
        count.fill(0);
        fast.fill(0);
        for (int s = 0; s < n; ++s) {
            ++count[lengths[s]];
        }
        // Symbols of length 0 are unused. Leaving them counted would shift the first code of every
        // length computed below.
        count[0] = 0;
        int left = 1;
        for (int len = 1; len <= MAX_BITS; ++len) {
            // Tracks the codes still free at each length. Each extra bit doubles them; three codes
            // of length 1 give 2 - 3 = -1 and are refused.
            left <<= 1;
            left -= count[len];
            if (left < 0) {
                return false;
            }
        }
        std::array<uint16_t, MAX_BITS + 2> offs{};
        for (int len = 1; len <= MAX_BITS; ++len) {
            offs[len + 1] = static_cast<uint16_t>(offs[len] + count[len]);
        }
        std::array<unsigned, MAX_BITS + 1> next_code{};
        unsigned code = 0;
        for (int len = 1; len <= MAX_BITS; ++len) {
            code = (code + count[len - 1]) << 1;
            next_code[len] = code;
        }
        for (int s = 0; s < n; ++s) {
            int len = lengths[s];
            if (len == 0) {
                continue;
            }
            symbol[offs[len]++] = static_cast<uint16_t>(s);
            unsigned c = next_code[len]++;
            if (len <= FAST_BITS) {
                unsigned r = reverse_bits(c, len);
                // Every index whose low bits equal the mirrored code gets the same entry, so the
                // bits that follow do not matter. Code 10 mirrors to 01 and fills slots 1, 5, 9
                // and so on, 256 in all.
                for (unsigned k = r; k < (1u << FAST_BITS); k += 1u << len) {
                    // The length is at least 1, so even symbol 0 produces a nonzero entry and
                    // cannot be mistaken for an empty slot.
                    fast[k] = static_cast<uint16_t>((s << 4) | len);
                }
            }
        }
        return true;
    }

    // Returns the symbol, or -1 for a code that is not in the table.
    int decode(BitReader& br) const {
        // Near the end of input the missing bits read as zero and may still form a valid code.
        // Consuming it then sets the overrun flag, which is why callers test that as well as the
        // returned symbol.
        uint32_t look = br.peek(MAX_BITS);
        uint16_t f = fast[look & ((1u << FAST_BITS) - 1)];
        if (f != 0) {
            br.consume(f & 0xF);
            return f >> 4;
        }
        int code = 0;
        int first = 0;
        int index = 0;
        // Adds one bit at a time, with first as the lowest code of the current length and index as
        // its place in symbol. For lengths {2, 1, 3, 3} and the bits 111, length 3 is reached with
        // code 7, first 6 and index 2, giving symbol[3], which is symbol 3.
        for (int len = 1; len <= MAX_BITS; ++len) {
            code |= static_cast<int>((look >> (len - 1)) & 1);
            int c = count[len];
            if (code - c < first) {
                br.consume(static_cast<unsigned>(len));
                return symbol[index + (code - first)];
            }
            index += c;
            first += c;
            first <<= 1;
            code <<= 1;
        }
        return -1;
    }
};

// Distinct from damage: the caller decides whether its limit means a cap of the document.
Error limit_reached() {
    return Error{ErrorKind::TooLarge, "Inflate: output exceeds the size limit"};
}

class Inflater {
public:
    Inflater(std::span<const uint8_t> in, size_t limit) : m_br(in), m_limit(limit) {}

    Result<std::vector<uint8_t>> run() {
        bool last = false;
        while (!last) {
            // The final-block bit is read before the block itself, so the block that carries it is
            // still decoded before the loop ends.
            last = m_br.bits(1) != 0;
            uint32_t type = m_br.bits(2);
            Result<void> r;
            // Must come before the dispatch: failed reads return 0, which would otherwise pass for
            // a stored block.
            if (m_br.overrun()) {
                return make_error("Inflate: input ends early");
            }
            if (type == 0) {
                r = stored();
            } else if (type == 1) {
                r = fixed();
            } else if (type == 2) {
                r = dynamic();
            } else {
                return make_error("Inflate: invalid block type");
            }
            if (!r) {
                return r.error();
            }
        }
        return std::move(m_out);
    }

private:
    // The bytes are copied straight from the input, bypassing the bit buffer. The length is
    // followed by its complement, so 5 must be paired with 0xFFFA.
    Result<void> stored() {
        m_br.align_to_byte();
        auto in = m_br.input();
        size_t pos = m_br.position();
        if (in.size() - pos < 4) {
            return make_error("Inflate: input ends early");
        }
        uint16_t len = static_cast<uint16_t>(in[pos] | (in[pos + 1] << 8));
        uint16_t nlen = static_cast<uint16_t>(in[pos + 2] | (in[pos + 3] << 8));
        if (len != static_cast<uint16_t>(~nlen)) {
            return make_error("Inflate: stored block length check fails");
        }
        pos += 4;
        if (in.size() - pos < len) {
            return make_error("Inflate: input ends early");
        }
        // m_out never grows past m_limit, so this subtraction cannot wrap; adding the sizes
        // instead could.
        if (m_limit - m_out.size() < len) {
            return limit_reached();
        }
        m_out.insert(m_out.end(), in.begin() + static_cast<std::ptrdiff_t>(pos),
                     in.begin() + static_cast<std::ptrdiff_t>(pos + len));
        m_br.advance(4 + len);
        return {};
    }

    Result<void> fixed() {
        // The two codes are built on first use and kept for later blocks of the same stream. Their
        // constant lengths fill the code space exactly, so the results of build need no test.
        if (!m_fixed_built) {
            uint8_t lengths[MAX_LITLEN_CODES];
            int s = 0;
            for (; s < 144; ++s) {
                lengths[s] = 8;
            }
            for (; s < 256; ++s) {
                lengths[s] = 9;
            }
            for (; s < 280; ++s) {
                lengths[s] = 7;
            }
            for (; s < MAX_LITLEN_CODES; ++s) {
                lengths[s] = 8;
            }
            m_fixed_lit.build(lengths, MAX_LITLEN_CODES);
            uint8_t dist[MAX_DIST_CODES];
            std::memset(dist, 5, sizeof dist);
            m_fixed_dist.build(dist, MAX_DIST_CODES);
            m_fixed_built = true;
        }
        // Symbols 286 and 287 and distances 30 and 31 have codes here but no meaning; codes
        // rejects them when they appear.
        return codes(m_fixed_lit, m_fixed_dist);
    }

    // Builds in two stages: a small code of 19 symbols is read first, and it then decodes the
    // lengths of the literal/length and distance codes.
    Result<void> dynamic() {
        unsigned nlen = m_br.bits(5) + 257;
        unsigned ndist = m_br.bits(5) + 1;
        unsigned ncode = m_br.bits(4) + 4;
        if (nlen > 286 || ndist > 30) {
            return make_error("Inflate: too many length or distance codes");
        }
        uint8_t lengths[MAX_LITLEN_CODES + MAX_DIST_CODES] = {};
        for (unsigned i = 0; i < ncode; ++i) {
            lengths[CODE_LENGTH_ORDER[i]] = static_cast<uint8_t>(m_br.bits(3));
        }
        if (m_br.overrun()) {
            return make_error("Inflate: input ends early");
        }
        Huffman lencode;
        if (!lencode.build(lengths, 19)) {
            return make_error("Inflate: bad code-length code");
        }
        std::memset(lengths, 0, sizeof lengths);
        unsigned index = 0;
        // Both sets of lengths form one sequence, so a repeat may start in the literal part and
        // run on into the distance part. It is split only at the end, at nlen.
        while (index < nlen + ndist) {
            int sym = lencode.decode(m_br);
            if (sym < 0 || m_br.overrun()) {
                return make_error("Inflate: bad code lengths");
            }
            if (sym < 16) {
                lengths[index++] = static_cast<uint8_t>(sym);
                continue;
            }
            uint8_t value = 0;
            unsigned repeat = 0;
            if (sym == 16) {
                if (index == 0) {
                    return make_error("Inflate: repeat with no previous length");
                }
                value = lengths[index - 1];
                repeat = 3 + m_br.bits(2);
            } else if (sym == 17) {
                repeat = 3 + m_br.bits(3);
            } else {
                repeat = 11 + m_br.bits(7);
            }
            // Checked before writing, so a repeat must fit within the announced total; a run that
            // would go past it is an error, not cut short.
            if (index + repeat > nlen + ndist) {
                return make_error("Inflate: code lengths overflow");
            }
            while (repeat-- > 0) {
                lengths[index++] = value;
            }
        }
        // nlen is at least 257, so slot 256 always belongs to the literal part. Without that
        // symbol the block could never end normally.
        if (lengths[256] == 0) {
            return make_error("Inflate: no end-of-block code");
        }
        Huffman lit;
        Huffman dist;
        // A distance code with no used symbols is accepted, which lets a block consist of literals
        // alone. It fails only if a length symbol then asks for a distance.
        if (!lit.build(lengths, static_cast<int>(nlen)) ||
            !dist.build(lengths + nlen, static_cast<int>(ndist))) {
            return make_error("Inflate: over-subscribed code");
        }
        return codes(lit, dist);
    }

    Result<void> codes(const Huffman& lit, const Huffman& dist) {
        for (;;) {
            int sym = lit.decode(m_br);
            if (m_br.overrun()) {
                return make_error("Inflate: input ends early");
            }
            if (sym < 0) {
                return make_error("Inflate: invalid literal/length code");
            }
            if (sym < 256) {
                if (m_out.size() >= m_limit) {
                    return limit_reached();
                }
                m_out.push_back(static_cast<uint8_t>(sym));
                continue;
            }
            if (sym == 256) {
                return {};
            }
            sym -= 257;
            if (sym >= 29) {
                return make_error("Inflate: invalid length symbol");
            }
            size_t len = LENGTH_BASE[sym] + m_br.bits(LENGTH_EXTRA[sym]);
            int dsym = dist.decode(m_br);
            if (dsym < 0 || dsym >= 30) {
                return make_error("Inflate: invalid distance symbol");
            }
            size_t d = DIST_BASE[dsym] + m_br.bits(DIST_EXTRA[dsym]);
            // Covers the length bits, the distance code and the distance bits together, before
            // either number is used to copy.
            if (m_br.overrun()) {
                return make_error("Inflate: input ends early");
            }
            if (d > m_out.size()) {
                return make_error("Inflate: distance reaches before the output start");
            }
            if (m_limit - m_out.size() < len) {
                return limit_reached();
            }
            size_t from = m_out.size() - d;
            // Copies one byte at a time because the source may overlap what is being written. With
            // distance 1 and length 5, the last byte is repeated five times, each step reading the
            // byte just added.
            for (size_t i = 0; i < len; ++i) {
                m_out.push_back(m_out[from + i]);
            }
        }
    }

    BitReader m_br;
    size_t m_limit;
    std::vector<uint8_t> m_out;
    Huffman m_fixed_lit;
    Huffman m_fixed_dist;
    bool m_fixed_built = false;
};

// Eight tables let the loop fold eight input bytes per step ("slicing by 8").
std::array<std::array<uint32_t, 256>, 8> make_crc_tables() {
    std::array<std::array<uint32_t, 256>, 8> t{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) {
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        }
        t[0][n] = c;
    }
    for (uint32_t n = 0; n < 256; ++n) {
        for (size_t k = 1; k < 8; ++k) {
            // t[k][n] is the remainder of byte n followed by k zero bytes, derived from the row
            // before. Table 0 must be complete first, since any of its entries may be needed here.
            t[k][n] = (t[k - 1][n] >> 8) ^ t[0][t[k - 1][n] & 0xFF];
        }
    }
    return t;
}

} // namespace

Result<std::vector<uint8_t>> inflate_raw(std::span<const uint8_t> input, size_t max_output) {
    Inflater inflater(input, max_output);
    return inflater.run();
}

// Passing the result of one call as crc for the next continues the checksum across pieces, because
// the inversion at the end is undone at the start. The tables are built once, on the first call.
uint32_t crc32(std::span<const uint8_t> data, uint32_t crc) {
    static const auto tables = make_crc_tables();
    crc = ~crc;
    const uint8_t* p = data.data();
    size_t n = data.size();
    while (n >= 8) {
        uint32_t lo =
            crc ^ (static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                   (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
        // The first byte has seven more after it in this group, so it uses table 7, and the last
        // uses table 0. The old checksum is folded into the first four bytes only, being 32 bits
        // wide.
        crc = tables[7][lo & 0xFF] ^ tables[6][(lo >> 8) & 0xFF] ^ tables[5][(lo >> 16) & 0xFF] ^
              tables[4][lo >> 24] ^ tables[3][p[4]] ^ tables[2][p[5]] ^ tables[1][p[6]] ^
              tables[0][p[7]];
        p += 8;
        n -= 8;
    }
    // Handles the last 0 to 7 bytes one by one; empty input skips both loops and returns crc
    // unchanged.
    while (n-- > 0) {
        crc = tables[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
    }
    return ~crc;
}

} // namespace lumadoc::engine
