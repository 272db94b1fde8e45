// The raw DEFLATE decoder, under the output limits the readers use and a tiny one; the first
// byte picks the limit.

#include <cstdint>

#include "container/inflate.hpp"
#include "fuzz_support.hpp"

using namespace lumadoc;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::InputReader in({data, size});
    static constexpr size_t LIMITS[] = {0, 1, 4096, size_t{1} << 20};
    size_t limit = LIMITS[in.u8() % 4];
    auto input = in.rest();
    auto out = engine::inflate_raw(input, limit);
    if (out) {
        fuzz::check(out->size() <= limit, "inflate wrote past its limit");
        (void)engine::crc32(out.value());
    }
    (void)engine::crc32(input);
    return 0;
}
