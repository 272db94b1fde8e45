#include "container/byte_reader.hpp"

#include "model/unicode.hpp"

namespace lumadoc::engine {

std::string ByteReader::utf16(size_t units) {
    if (units > remaining() / 2) {
        m_pos = m_data.size();
        m_overrun = true;
        return {};
    }
    auto raw = bytes(units * 2);
    return utf16le_bytes_to_utf8(raw);
}

} // namespace lumadoc::engine
