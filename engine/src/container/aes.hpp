#pragma once

// AES-128 block decryption (FIPS 197), used for the encrypted body of distribution documents.
// Only the inverse cipher is needed; ECB mode is a loop over whole 16-byte blocks.

#include <array>
#include <cstdint>
#include <span>

namespace lumadoc::engine {

class Aes128Decryptor {
public:
    explicit Aes128Decryptor(std::span<const uint8_t, 16> key);
    void decrypt_block(const uint8_t* in, uint8_t* out) const;
    // Decrypts whole blocks in place; a trailing partial block is left untouched.
    void decrypt_ecb(std::span<uint8_t> data) const;

private:
    std::array<uint8_t, 176> m_round_keys{};
};

} // namespace lumadoc::engine
