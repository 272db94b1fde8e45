#pragma once

#include "host/common/result.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

namespace lumadoc::host {

// An open file descriptor that closes itself.
class FileHandle {
public:
    FileHandle() = default;
    explicit FileHandle(int fd) : m_fd(fd) {}
    FileHandle(FileHandle&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle();

    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd = -1;
};

// Hands out the bytes [offset, offset + length) of an open file piece by piece, into buffers the
// caller owns, so serving a span costs the same memory whether it is ten bytes or the whole of a
// huge file. The span was measured when the answer was built; a file that has since become
// shorter is an error rather than an early end, because the receiver was promised `length` bytes.
class FileSpanReader {
public:
    // The most one read hands out, whatever buffer it is given.
    static constexpr std::size_t CHUNK_LIMIT = 64 * 1024;

    FileSpanReader(FileHandle file, std::uint64_t offset, std::uint64_t length)
        : m_file(std::move(file)), m_offset(offset), m_length(length) {}

    // Copies the next piece into `buffer`: at most its size and CHUNK_LIMIT bytes, never past
    // the span's end. Returns 0 only once the whole span has been handed out.
    Result<std::size_t> read(std::span<char> buffer);

    std::uint64_t length() const { return m_length; }
    std::uint64_t remaining() const { return m_length - m_done; }

private:
    FileHandle m_file;
    std::uint64_t m_offset;
    std::uint64_t m_length;
    std::uint64_t m_done = 0;
};

} // namespace lumadoc::host
