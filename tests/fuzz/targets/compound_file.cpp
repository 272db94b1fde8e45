// The compound-file (CFB / OLE2) reader: the header, sector and mini-sector chains, the
// directory tree, and every stream read back.

#include <cstdint>

#include "container/compound_file.hpp"
#include "fuzz_support.hpp"

using namespace lumadoc;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> bytes(data, size);
    auto file = engine::CompoundFile::open(bytes);
    if (!file) {
        return 0;
    }
    for (const auto& entry : file->entries()) {
        auto stream = file->read_entry(entry);
        if (stream && entry.type == engine::CfbEntryType::Stream) {
            fuzz::check(stream->size() == entry.size, "a stream read back with another size");
        }
        fuzz::check(file->find(entry.path) != nullptr, "a listed entry is not found by its path");
    }
    (void)file->read_stream("FileHeader");
    (void)file->has_stream("BodyText/Section0");
    return 0;
}
