/*
 * Walks a byte stream from front to back and cuts it into tagged, levelled records. A header,
 * extended size or payload that does not fit in the remaining bytes fails the whole call, so the
 * caller gets either the complete list or an error.
 */
#include "records/record_stream.hpp"

#include "container/byte_reader.hpp"

namespace lumadoc::engine {

Result<std::vector<Record>> split_records(std::span<const uint8_t> stream) {
    std::vector<Record> out;
    // A record takes at least its 4-byte header, which caps the count before reserving.
    out.reserve(stream.size() / 16);
    size_t pos = 0;
    while (pos < stream.size()) {
        if (stream.size() - pos < 4) {
            return make_error("Records: stream ends inside a record header");
        }
        uint32_t header = load_u32(stream.data() + pos);
        pos += 4;
        Record r;
        r.tag = static_cast<uint16_t>(header & 0x3FF);
        r.level = static_cast<uint16_t>((header >> 10) & 0x3FF);
        // Header 0x00400442 gives tag 0x42, level 1 and size 4.
        uint32_t size = header >> 20;
        if (size == 0xFFF) {
            if (stream.size() - pos < 4) {
                return make_error("Records: stream ends inside an extended size");
            }
            size = load_u32(stream.data() + pos);
            pos += 4;
        }
        // Compared with the bytes left rather than as pos + size, so a huge extended size cannot
        // wrap the sum.
        if (size > stream.size() - pos) {
            return make_error("Records: record runs past the end of the stream");
        }
        r.payload = stream.subspan(pos, size);
        pos += size;
        out.push_back(r);
    }
    return out;
}

} // namespace lumadoc::engine
