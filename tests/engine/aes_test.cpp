/*
 * Checks Aes128Decryptor against a known block and against OpenSSL. openssl_ecb is the reference:
 * random data encrypted by it must come back from decrypt_ecb, which works in place. The
 * partial-block test goes the other way and encrypts the decryptor's output again.
 */
#include "container/aes.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <random>
#include <vector>

namespace lumadoc::engine {
namespace {

std::vector<uint8_t> openssl_ecb(const uint8_t* key, const std::vector<uint8_t>& in, bool encrypt) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_CipherInit_ex(ctx, EVP_aes_128_ecb(), nullptr, key, nullptr, encrypt ? 1 : 0);
    // Without this OpenSSL would add a padding block when encrypting, and the result would be 16
    // bytes longer than the input. In return the input must be a multiple of 16 bytes.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    std::vector<uint8_t> out(in.size() + 16);
    int len = 0;
    int tail = 0;
    EVP_CipherUpdate(ctx, out.data(), &len, in.data(), static_cast<int>(in.size()));
    EVP_CipherFinal_ex(ctx, out.data() + len, &tail);
    EVP_CIPHER_CTX_free(ctx);
    out.resize(static_cast<size_t>(len + tail));
    return out;
}

TEST(Aes128, DecryptsTheStandardExampleBlock) {
    // The worked example from the AES standard (key 00..0f, plaintext 00112233...).
    const uint8_t key[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                             0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f};
    const uint8_t cipher[16] = {0x69, 0xc4, 0xe0, 0xd8, 0x6a, 0x7b, 0x04, 0x30,
                                0xd8, 0xcd, 0xb7, 0x80, 0x70, 0xb4, 0xc5, 0x5a};
    const uint8_t plain[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                               0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
    Aes128Decryptor aes(std::span<const uint8_t, 16>(key, 16));
    uint8_t out[16];
    aes.decrypt_block(cipher, out);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 16), std::vector<uint8_t>(plain, plain + 16));
}

TEST(Aes128, MatchesOpenSslOnRandomKeysAndData) {
    // A fixed seed makes a failure repeatable, and the trace below names the round.
    std::mt19937 rng(42);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        uint8_t key[16];
        for (auto& k : key) {
            k = static_cast<uint8_t>(rng());
        }
        // Between 1 and 64 whole blocks, 16 to 1024 bytes.
        std::vector<uint8_t> plain(16 * (1 + rng() % 64));
        for (auto& b : plain) {
            b = static_cast<uint8_t>(rng());
        }
        std::vector<uint8_t> data = openssl_ecb(key, plain, true);
        ASSERT_EQ(data.size(), plain.size());
        Aes128Decryptor aes(std::span<const uint8_t, 16>(key, 16));
        aes.decrypt_ecb(data);
        EXPECT_EQ(data, plain);
    }
}

TEST(Aes128, LeavesATrailingPartialBlockAlone) {
    const uint8_t key[16] = {};
    // One whole block and 5 bytes over.
    std::vector<uint8_t> data(16 + 5, 0xAB);
    Aes128Decryptor aes(std::span<const uint8_t, 16>(key, 16));
    aes.decrypt_ecb(data);
    EXPECT_EQ(std::vector<uint8_t>(data.begin() + 16, data.end()), std::vector<uint8_t>(5, 0xAB));
    // Encrypting the first block again must restore its 0xAB bytes, which shows that decrypt_ecb
    // did process it and did not skip the whole buffer because of the odd length.
    EXPECT_EQ(openssl_ecb(key, std::vector<uint8_t>(data.begin(), data.begin() + 16), true),
              std::vector<uint8_t>(16, 0xAB));
}

} // namespace
} // namespace lumadoc::engine
