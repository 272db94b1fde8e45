#pragma once

// Shared by the fuzz targets, the corpus replay runner and the seed tool: a failed property
// check, and the "packed parts" form in which the document targets take their input.
//
// Packed parts let the fuzzer mutate the streams of a document directly instead of the bytes of
// its container, where almost every mutation only breaks a checksum, a compressed block or a
// sector chain: the target builds a valid compound file (HWP 5) or ZIP package (HWPX) around the
// parts, stored uncompressed, and opens that through the engine's public entry. Layout:
//   magic ("LDP5" or "LDPX"), then parts: u8 name length, name, u32 LE data length, data.
// A part whose data runs past the end gets what is left; names are cut to what the containers
// take.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lumadoc::fuzz {

// A property of the code under test does not hold: both libFuzzer and the replay runner report
// an abort as a finding, with the input that caused it.
[[noreturn]] inline void fail(const char* what) {
    std::fprintf(stderr, "fuzz property violated: %s\n", what);
    std::abort();
}

inline void check(bool ok, const char* what) {
    if (!ok) {
        fail(what);
    }
}

inline constexpr std::string_view PACK_HWP5 = "LDP5";
inline constexpr std::string_view PACK_HWPX = "LDPX";

// More parts than any document has; keeps a target from building huge containers.
inline constexpr size_t MAX_PARTS = 256;

struct Part {
    std::string name;
    std::vector<uint8_t> data;
};

inline bool starts_with(std::span<const uint8_t> bytes, std::string_view prefix) {
    return bytes.size() >= prefix.size() &&
           std::string_view(reinterpret_cast<const char*>(bytes.data()), prefix.size()) == prefix;
}

// The parts after the magic; never fails.
inline std::vector<Part> unpack_parts(std::span<const uint8_t> bytes) {
    std::vector<Part> parts;
    size_t at = 4;
    while (at < bytes.size() && parts.size() < MAX_PARTS) {
        size_t name_length = bytes[at++];
        name_length = std::min(name_length, bytes.size() - at);
        Part part;
        part.name.assign(reinterpret_cast<const char*>(bytes.data() + at), name_length);
        at += name_length;
        uint32_t length = 0;
        for (int i = 0; i < 4 && at < bytes.size(); ++i) {
            length |= static_cast<uint32_t>(bytes[at++]) << (8 * i);
        }
        size_t take = std::min<size_t>(length, bytes.size() - at);
        part.data.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                         bytes.begin() + static_cast<std::ptrdiff_t>(at + take));
        at += take;
        parts.push_back(std::move(part));
    }
    return parts;
}

inline std::vector<uint8_t> pack_parts(std::string_view magic, const std::vector<Part>& parts) {
    std::vector<uint8_t> out(magic.begin(), magic.end());
    for (const Part& part : parts) {
        size_t name_length = std::min<size_t>(part.name.size(), 255);
        out.push_back(static_cast<uint8_t>(name_length));
        out.insert(out.end(), part.name.begin(),
                   part.name.begin() + static_cast<std::ptrdiff_t>(name_length));
        auto length = static_cast<uint32_t>(part.data.size());
        for (int i = 0; i < 4; ++i) {
            out.push_back(static_cast<uint8_t>(length >> (8 * i)));
        }
        out.insert(out.end(), part.data.begin(), part.data.end());
    }
    return out;
}

// A little reader for targets that take several values from one input.
class InputReader {
public:
    explicit InputReader(std::span<const uint8_t> bytes) : m_bytes(bytes) {}

    bool empty() const { return m_at >= m_bytes.size(); }
    uint8_t u8() { return m_at < m_bytes.size() ? m_bytes[m_at++] : 0; }
    uint32_t u32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            v |= static_cast<uint32_t>(u8()) << (8 * i);
        }
        return v;
    }
    uint64_t u64() { return u32() | (static_cast<uint64_t>(u32()) << 32); }
    int32_t i32() { return static_cast<int32_t>(u32()); }
    std::span<const uint8_t> rest() {
        auto out = m_bytes.subspan(std::min(m_at, m_bytes.size()));
        m_at = m_bytes.size();
        return out;
    }

private:
    std::span<const uint8_t> m_bytes;
    size_t m_at = 0;
};

inline std::string_view as_text(std::span<const uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

} // namespace lumadoc::fuzz

// Every target defines this, as libFuzzer expects.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
