// The ZIP reader: end record, central directory, local headers, stored and deflated entries
// with their CRC-32; and the HWPX package check on top of it.

#include <cstdint>

#include "container/zip_archive.hpp"
#include "fuzz_support.hpp"
#include "records/hwpx_reader.hpp"

using namespace lumadoc;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto zip = engine::ZipArchive::open({data, size});
    if (!zip) {
        return 0;
    }
    for (const auto& entry : zip->entries()) {
        auto content = zip->read(entry);
        if (content) {
            fuzz::check(content->size() == entry.uncompressed_size,
                        "an entry read back with another size");
        }
        fuzz::check(zip->find(entry.name) != nullptr, "a listed entry is not found by its name");
    }
    (void)engine::is_hwpx_package(zip.value());
    return 0;
}
