#pragma once

// A section stream encrypted the way a distribution document stores it in ViewText, for tests and
// fuzz seeds.
#include <openssl/evp.h>

#include <array>

#include "hwp5_test_builder.hpp"
#include "records/distribution.hpp"

namespace lumadoc::engine::test {

// Encrypts a section stream the way a distribution document stores it.
inline Bytes distribution_view_text(const Bytes& section, uint32_t seed) {
    // Plain 256-byte block: the seed, then filler with the AES key at 4 + (seed & 15).
    std::array<uint8_t, 256> plain{};
    for (size_t i = 0; i < 256; ++i) {
        plain[i] = static_cast<uint8_t>(i * 37 + 11);
    }
    for (int i = 0; i < 4; ++i) {
        plain[i] = static_cast<uint8_t>(seed >> (8 * i));
    }
    // The keystream is its own inverse, so decoding the plain block encodes it.
    std::array<uint8_t, 256> stored = engine::decode_distribution_block(plain);
    const uint8_t* key = plain.data() + 4 + (seed & 0x0F);

    Bytes body = section;
    body.resize((body.size() + 15) / 16 * 16, 0);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr, key, nullptr);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    Bytes cipher(body.size() + 16);
    int len = 0;
    int tail = 0;
    EVP_EncryptUpdate(ctx, cipher.data(), &len, body.data(), static_cast<int>(body.size()));
    EVP_EncryptFinal_ex(ctx, cipher.data() + len, &tail);
    EVP_CIPHER_CTX_free(ctx);
    cipher.resize(static_cast<size_t>(len + tail));

    Bytes out = record(T_DISTRIBUTE, 0, stored);
    out.insert(out.end(), cipher.begin(), cipher.end());
    return out;
}

} // namespace lumadoc::engine::test
