#include "records/file_header.hpp"

#include <cstring>

#include "container/byte_reader.hpp"

namespace lumadoc::engine {

Result<FileHeader> parse_file_header(std::span<const uint8_t> bytes) {
    static constexpr char SIGNATURE[] = "HWP Document File";
    if (bytes.size() < 40 || std::memcmp(bytes.data(), SIGNATURE, sizeof SIGNATURE - 1) != 0) {
        return Error{ErrorKind::NotHwp, "FileHeader: signature missing"};
    }
    FileHeader h;
    uint32_t v = load_u32(bytes.data() + 32);
    h.version = Version{static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
                        static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
    h.flags = load_u32(bytes.data() + 36);
    if (bytes.size() >= 48) {
        h.encrypt_version = load_u32(bytes.data() + 44);
    }
    return h;
}

} // namespace lumadoc::engine
