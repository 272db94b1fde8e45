#include "records/distribution.hpp"

#include "container/aes.hpp"
#include "container/byte_reader.hpp"
#include "records/tags.hpp"

namespace lumadoc::engine {
namespace {

// The linear congruential generator of the C runtime the writer was built with; the keystream
// depends on reproducing it exactly.
class WriterRandom {
public:
    explicit WriterRandom(uint32_t seed) : m_state(seed) {}
    uint32_t next() {
        m_state = m_state * 214013u + 2531011u;
        return (m_state >> 16) & 0x7FFF;
    }

private:
    uint32_t m_state;
};

} // namespace

std::array<uint8_t, 256> decode_distribution_block(std::span<const uint8_t, 256> payload) {
    std::array<uint8_t, 256> out{};
    for (size_t i = 0; i < 256; ++i) {
        out[i] = payload[i];
    }
    WriterRandom rng(load_u32(payload.data()));
    uint8_t key = 0;
    unsigned run = 0;
    for (size_t i = 0; i < 256; ++i) {
        if (run == 0) {
            key = static_cast<uint8_t>(rng.next() & 0xFF);
            run = (rng.next() & 0x0F) + 1;
        }
        if (i >= 4) {
            out[i] ^= key;
        }
        --run;
    }
    return out;
}

Result<std::vector<uint8_t>> decrypt_view_text(std::span<const uint8_t> stream) {
    if (stream.size() < 4 + 256) {
        return make_error("ViewText: stream too short for its key record");
    }
    uint32_t header = load_u32(stream.data());
    uint32_t tag = header & 0x3FF;
    uint32_t size = header >> 20;
    if (tag != tag::DISTRIBUTE_DOC_DATA || size != 256) {
        return make_error("ViewText: key record missing");
    }
    auto block = decode_distribution_block(stream.subspan<4, 256>());
    uint32_t seed = load_u32(block.data());
    size_t key_offset = 4 + (seed & 0x0F);
    Aes128Decryptor aes(std::span<const uint8_t, 16>(block.data() + key_offset, 16));
    std::vector<uint8_t> body(stream.begin() + 260, stream.end());
    // Only whole blocks are encrypted; a ragged tail cannot be part of the section.
    body.resize(body.size() / 16 * 16);
    aes.decrypt_ecb(body);
    return body;
}

} // namespace lumadoc::engine
