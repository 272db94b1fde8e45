#include "container/aes.hpp"

namespace lumadoc::engine {
namespace {

constexpr uint8_t rotl8(uint8_t x, int s) {
    return static_cast<uint8_t>((x << s) | (x >> (8 - s)));
}

constexpr uint8_t xtime(uint8_t x) {
    return static_cast<uint8_t>((x << 1) ^ ((x & 0x80) ? 0x1B : 0));
}

constexpr uint8_t gmul(uint8_t a, uint8_t b) {
    uint8_t r = 0;
    while (b) {
        if (b & 1) {
            r ^= a;
        }
        a = xtime(a);
        b >>= 1;
    }
    return r;
}

// S-box from the multiplicative inverse in GF(2^8) followed by the affine map; 3 generates
// the multiplicative group, so walking its powers visits every non-zero element once.
constexpr std::array<uint8_t, 256> make_sbox() {
    std::array<uint8_t, 256> s{};
    uint8_t p = 1;
    uint8_t q = 1;
    do {
        p = static_cast<uint8_t>(p ^ (p << 1) ^ ((p & 0x80) ? 0x1B : 0));
        q = static_cast<uint8_t>(q ^ (q << 1));
        q = static_cast<uint8_t>(q ^ (q << 2));
        q = static_cast<uint8_t>(q ^ (q << 4));
        if (q & 0x80) {
            q ^= 0x09;
        }
        uint8_t x = static_cast<uint8_t>(q ^ rotl8(q, 1) ^ rotl8(q, 2) ^ rotl8(q, 3) ^ rotl8(q, 4));
        s[p] = static_cast<uint8_t>(x ^ 0x63);
    } while (p != 1);
    s[0] = 0x63;
    return s;
}

constexpr std::array<uint8_t, 256> make_inverse(const std::array<uint8_t, 256>& s) {
    std::array<uint8_t, 256> inv{};
    for (int i = 0; i < 256; ++i) {
        inv[s[i]] = static_cast<uint8_t>(i);
    }
    return inv;
}

constexpr std::array<uint8_t, 256> SBOX = make_sbox();
constexpr std::array<uint8_t, 256> INV_SBOX = make_inverse(SBOX);
static_assert(SBOX[0x00] == 0x63 && SBOX[0x01] == 0x7C && SBOX[0x53] == 0xED);

} // namespace

Aes128Decryptor::Aes128Decryptor(std::span<const uint8_t, 16> key) {
    for (int i = 0; i < 16; ++i) {
        m_round_keys[i] = key[i];
    }
    uint8_t rcon = 1;
    for (int i = 16; i < 176; i += 4) {
        uint8_t t[4] = {m_round_keys[i - 4], m_round_keys[i - 3], m_round_keys[i - 2],
                        m_round_keys[i - 1]};
        if (i % 16 == 0) {
            uint8_t first = t[0];
            t[0] = static_cast<uint8_t>(SBOX[t[1]] ^ rcon);
            t[1] = SBOX[t[2]];
            t[2] = SBOX[t[3]];
            t[3] = SBOX[first];
            rcon = xtime(rcon);
        }
        for (int k = 0; k < 4; ++k) {
            m_round_keys[i + k] = static_cast<uint8_t>(m_round_keys[i - 16 + k] ^ t[k]);
        }
    }
}

void Aes128Decryptor::decrypt_block(const uint8_t* in, uint8_t* out) const {
    // State byte index = row + 4 * column, the order the bytes arrive in.
    uint8_t s[16];
    for (int i = 0; i < 16; ++i) {
        s[i] = static_cast<uint8_t>(in[i] ^ m_round_keys[160 + i]);
    }
    for (int round = 9; round >= 0; --round) {
        uint8_t t[16];
        for (int c = 0; c < 4; ++c) {
            for (int r = 0; r < 4; ++r) {
                // Inverse row shift moves row r right by r columns.
                t[r + 4 * ((c + r) % 4)] = INV_SBOX[s[r + 4 * c]];
            }
        }
        for (int i = 0; i < 16; ++i) {
            s[i] = static_cast<uint8_t>(t[i] ^ m_round_keys[16 * round + i]);
        }
        if (round == 0) {
            break;
        }
        for (int c = 0; c < 4; ++c) {
            uint8_t a0 = s[4 * c];
            uint8_t a1 = s[4 * c + 1];
            uint8_t a2 = s[4 * c + 2];
            uint8_t a3 = s[4 * c + 3];
            s[4 * c] = gmul(a0, 14) ^ gmul(a1, 11) ^ gmul(a2, 13) ^ gmul(a3, 9);
            s[4 * c + 1] = gmul(a0, 9) ^ gmul(a1, 14) ^ gmul(a2, 11) ^ gmul(a3, 13);
            s[4 * c + 2] = gmul(a0, 13) ^ gmul(a1, 9) ^ gmul(a2, 14) ^ gmul(a3, 11);
            s[4 * c + 3] = gmul(a0, 11) ^ gmul(a1, 13) ^ gmul(a2, 9) ^ gmul(a3, 14);
        }
    }
    for (int i = 0; i < 16; ++i) {
        out[i] = s[i];
    }
}

void Aes128Decryptor::decrypt_ecb(std::span<uint8_t> data) const {
    for (size_t off = 0; off + 16 <= data.size(); off += 16) {
        decrypt_block(data.data() + off, data.data() + off);
    }
}

} // namespace lumadoc::engine
