#pragma once

// Little-endian reads over a borrowed byte span. Reads past the end yield zero and latch the
// overrun flag, so a parser can read a whole fixed layout and check once; nothing is ever read
// outside the span.

#include <cstddef>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

namespace lumadoc::engine {

inline uint16_t load_u16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline uint32_t load_u32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

inline uint64_t load_u64(const uint8_t* p) {
    return static_cast<uint64_t>(load_u32(p)) | (static_cast<uint64_t>(load_u32(p + 4)) << 32);
}

class ByteReader {
public:
    explicit ByteReader(std::span<const uint8_t> data) : m_data(data) {}

    size_t position() const { return m_pos; }
    size_t size() const { return m_data.size(); }
    size_t remaining() const { return m_data.size() - m_pos; }
    bool at_end() const { return m_pos >= m_data.size(); }
    bool has(size_t n) const { return n <= remaining(); }
    // True once any read or skip went past the end.
    bool overrun() const { return m_overrun; }

    uint8_t u8() {
        if (!has(1)) {
            return fail<uint8_t>();
        }
        return m_data[m_pos++];
    }
    uint16_t u16() {
        if (!has(2)) {
            return fail<uint16_t>();
        }
        uint16_t v = load_u16(m_data.data() + m_pos);
        m_pos += 2;
        return v;
    }
    uint32_t u32() {
        if (!has(4)) {
            return fail<uint32_t>();
        }
        uint32_t v = load_u32(m_data.data() + m_pos);
        m_pos += 4;
        return v;
    }
    int8_t i8() { return static_cast<int8_t>(u8()); }
    int16_t i16() { return static_cast<int16_t>(u16()); }
    int32_t i32() { return static_cast<int32_t>(u32()); }
    // IEEE double; anything not finite reads as 0 so that coordinates stay sane.
    double f64() {
        if (!has(8)) {
            return fail<double>();
        }
        uint64_t bits = load_u64(m_data.data() + m_pos);
        double v = 0;
        std::memcpy(&v, &bits, sizeof v);
        m_pos += 8;
        return std::isfinite(v) ? v : 0.0;
    }

    void skip(size_t n) {
        if (!has(n)) {
            m_pos = m_data.size();
            m_overrun = true;
            return;
        }
        m_pos += n;
    }

    std::span<const uint8_t> bytes(size_t n) {
        if (!has(n)) {
            m_pos = m_data.size();
            m_overrun = true;
            return {};
        }
        auto out = m_data.subspan(m_pos, n);
        m_pos += n;
        return out;
    }

    // UTF-16LE string of `units` code units, returned as UTF-8.
    std::string utf16(size_t units);
    // UINT16 length in code units followed by that many UTF-16LE units.
    std::string utf16_prefixed() { return utf16(u16()); }

private:
    template <typename T> T fail() {
        m_pos = m_data.size();
        m_overrun = true;
        return T{};
    }

    std::span<const uint8_t> m_data;
    size_t m_pos = 0;
    bool m_overrun = false;
};

} // namespace lumadoc::engine
