// Distribution-document decryption: the key record's keystream, the AES-128 key taken from it,
// the ECB decryption of the section; then the decrypted section's inflate and record split, as
// the HWP 5 reader does with it.

#include <cstdint>

#include "container/inflate.hpp"
#include "fuzz_support.hpp"
#include "records/distribution.hpp"
#include "records/record_stream.hpp"

using namespace lumadoc;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> bytes(data, size);
    if (bytes.size() >= 256) {
        (void)engine::decode_distribution_block(bytes.first<256>());
    }
    auto plain = engine::decrypt_view_text(bytes);
    if (!plain) {
        return 0;
    }
    fuzz::check(plain->size() % 16 == 0, "a decrypted section with a partial block");
    fuzz::check(plain->size() + 260 <= bytes.size(), "a decrypted section longer than its stream");
    auto inflated = engine::inflate_raw(plain.value(), size_t{1} << 20);
    (void)engine::split_records(inflated ? inflated.value() : plain.value());
    return 0;
}
