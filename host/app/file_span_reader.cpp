/*
 * Reads a fixed span of an open file in bounded pieces, and closes the descriptor when its owner
 * goes away. The reader's only moving state is the count of bytes already delivered, from which
 * the next file position is worked out.
 */
#include "host/app/file_span_reader.hpp"

#include "host/common/file_io.hpp"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <string>

#include <unistd.h>

namespace lumadoc::host {

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        // Taking the descriptor leaves -1 in the source, so its destructor does not close it a
        // second time.
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

FileHandle::~FileHandle() {
    if (m_fd >= 0)
        ::close(m_fd);
}

Result<std::size_t> FileSpanReader::read(std::span<char> buffer) {
    std::uint64_t left = remaining();
    if (left == 0 || buffer.empty())
        return std::size_t{0};
    auto want = static_cast<std::size_t>(
        std::min<std::uint64_t>({left, buffer.size(), std::uint64_t{CHUNK_LIMIT}}));
    std::uint64_t position = m_offset + m_done;
    constexpr auto MAX_OFFSET = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
    // The first test catches wraparound of the sum; the second keeps the end of the piece within
    // off_t.
    if (position < m_offset || position > MAX_OFFSET - want)
        return make_error("file read: offset " + std::to_string(position) + " out of range");
    for (;;) {
        ssize_t got = ::pread(m_file.get(), buffer.data(), want, static_cast<off_t>(position));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            // errno is saved before the string work below can change it.
            int error = errno;
            return make_error("file read: " + os_error_text(error));
        }
        if (got == 0)
            return make_error("file read: the file ended " + std::to_string(left) +
                              " bytes before the answer did");
        // A short read is fine: only the bytes received are counted, and the next call continues
        // after them.
        m_done += static_cast<std::uint64_t>(got);
        return static_cast<std::size_t>(got);
    }
}

} // namespace lumadoc::host
