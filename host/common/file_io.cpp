/*
 * Reads whole regular files into memory and replaces files through a temporary sibling that is
 * renamed into place. Both directions hold their descriptor in a small owner that closes it on
 * early returns, and turn errno into a Result error: the bare reason for reads, a path in front
 * for writes. Temporary names are built and recognised here, so leftovers can be swept by name and
 * age; the two sides must agree on the pattern. The state shared between calls is one atomic
 * counter for those names.
 */
#include "host/common/file_io.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumadoc::host {

namespace {

// Closes a descriptor when it goes out of scope unless released first.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    // Not copyable, since two owners would close the same number twice, and by then it may belong
    // to another file.
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int get() const { return m_fd; }
    // Closes now and reports the error of close itself, which is where some file systems report
    // a failed write.
    int close() {
        int result = ::close(m_fd);
        // Given up even when close fails, so the destructor does not close the number again.
        m_fd = -1;
        return result;
    }

private:
    int m_fd;
};

Error errno_error(int error_number) {
    return make_error(os_error_text(error_number));
}

Error path_errno_error(const std::filesystem::path& path, int error_number) {
    return make_error(path.string() + ": " + os_error_text(error_number));
}

// Loops because write may take fewer bytes than asked; the rest is offered again. On false, errno
// still holds the reason for the caller.
bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

constexpr std::string_view TEMPORARY_MARK = ".tmp-";

bool all_digits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

// The process id separates running instances and the counter separates calls within one: the first
// call for "scroll.json" in process 41 gives ".scroll.json.tmp-41-0".
std::filesystem::path temporary_sibling(const std::filesystem::path& path) {
    static std::atomic<unsigned> counter{0};
    std::string name = "." + path.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-" +
                       std::to_string(counter.fetch_add(1));
    return path.parent_path() / name;
}

bool is_temporary_sibling_name(std::string_view name) {
    if (name.size() < 2 || name.front() != '.')
        return false;
    // Searched from the end, because the original name may itself contain the mark. An index below
    // 2 would leave no name between the leading dot and the mark.
    std::size_t mark = name.rfind(TEMPORARY_MARK);
    if (mark == std::string_view::npos || mark < 2)
        return false;
    std::string_view numbers = name.substr(mark + TEMPORARY_MARK.size());
    // In ".a.tmp-12-3" the mark is at 2 and the rest "12-3" splits into "12" and "3". With a
    // further dash the second part is not all digits and the name is refused.
    std::size_t dash = numbers.find('-');
    return dash != std::string_view::npos && all_digits(numbers.substr(0, dash)) &&
           all_digits(numbers.substr(dash + 1));
}

std::size_t remove_stale_temporary_files(const std::filesystem::path& folder,
                                         std::chrono::seconds min_age) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error)
        return 0;
    auto now = fs::file_time_type::clock::now();
    std::size_t removed = 0;
    for (const fs::directory_entry& entry : entries) {
        if (!is_temporary_sibling_name(entry.path().filename().string()))
            continue;
        // A link is never ours: the writer creates plain files.
        if (!entry.is_regular_file(error) || entry.is_symlink(error))
            continue;
        // A time in the future gives a negative age, which is below min_age, so that file stays.
        auto modified = entry.last_write_time(error);
        if (error || now - modified < min_age)
            continue;
        if (fs::remove(entry.path(), error))
            ++removed;
    }
    return removed;
}

std::string os_error_text(int error_number) {
    char buffer[256];
    // The GNU strerror_r returns a pointer that may or may not be the buffer.
    const char* text = ::strerror_r(error_number, buffer, sizeof buffer);
    std::string result = text ? text : "Unknown error";
    while (!result.empty() && (result.back() == ' ' || result.back() == '\n' ||
                               result.back() == '\r' || result.back() == '\t'))
        result.pop_back();
    return result + " (os error " + std::to_string(error_number) + ")";
}

std::string file_too_large_text(std::optional<std::uint64_t> size, std::size_t max_bytes) {
    constexpr std::uint64_t MB = 1024 * 1024;
    // Rounding up keeps a file just over the limit distinct from it: 256 MB plus one byte is shown
    // as 257 MB.
    auto megabytes = [&](std::uint64_t bytes) { return std::to_string((bytes + MB - 1) / MB); };
    std::string limit = megabytes(max_bytes) + " MB";
    if (!size)
        return "파일이 너무 큽니다: " + limit + " 넘음 — file too large: over " + limit;
    std::string actual = megabytes(*size) + " MB";
    return "파일이 너무 큽니다: " + actual + " (최대 " + limit + ") — file too large: " + actual +
           " (limit " + limit + ")";
}

Result<std::string> read_file(const std::string& path, std::size_t max_bytes) {
    if (path.find('\0') != std::string::npos)
        return errno_error(EINVAL); // the system would silently read a shorter path
    // O_NONBLOCK keeps the open itself from waiting for the writer of a FIFO.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.get() < 0)
        return errno_error(errno);
    // Asked of the open descriptor, not the path, so the checks hold for the very file that is
    // read even if the path is replaced meanwhile.
    struct stat status {};
    if (::fstat(file.get(), &status) != 0)
        return errno_error(errno);
    if (S_ISDIR(status.st_mode))
        return errno_error(EISDIR);
    if (!S_ISREG(status.st_mode))
        return errno_error(EINVAL);
    // Refuses before memory is allocated, and here the actual size can be named.
    if (status.st_size > 0 && static_cast<std::uint64_t>(status.st_size) > max_bytes)
        return make_error(
            file_too_large_text(static_cast<std::uint64_t>(status.st_size), max_bytes));
    try {
        std::string bytes;
        // The size is a hint only: the file may grow or shrink while it is read.
        std::size_t capacity = status.st_size > 0 ? static_cast<std::size_t>(status.st_size) : 0;
        // The spare byte lets the end be seen without growing: for 10 bytes the buffer is 11, the
        // first read can fill 10 and the next returns 0.
        bytes.resize(capacity + 1);
        std::size_t filled = 0;
        for (;;) {
            // Tested before growing, so the buffer is enlarged only while filled is within the
            // limit. With a limit of 100, a full buffer of 51 grows to 101, not 102, and a 101st
            // byte ends the read with an error.
            if (filled > max_bytes)
                return make_error(file_too_large_text(std::nullopt, max_bytes));
            if (filled == bytes.size()) {
                // One byte past the limit is enough to tell that the file is too large.
                std::size_t grown = bytes.size() * 2;
                bytes.resize(grown > max_bytes ? max_bytes + 1 : grown);
            }
            ssize_t count = ::read(file.get(), bytes.data() + filled, bytes.size() - filled);
            if (count < 0) {
                if (errno == EINTR)
                    continue;
                return errno_error(errno);
            }
            if (count == 0)
                break;
            filled += static_cast<std::size_t>(count);
        }
        bytes.resize(filled);
        return bytes;
    } catch (const std::bad_alloc&) {
        return errno_error(ENOMEM);
    }
}

Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view bytes) {
    std::filesystem::path temporary = temporary_sibling(path);
    // O_EXCL makes the open fail if the name already exists, so another writer's file is never
    // written into.
    FileDescriptor file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (file.get() < 0)
        return path_errno_error(temporary, errno);
    // The error number is passed by value and so is taken from errno before unlink can change it.
    auto fail = [&](int error_number) {
        ::unlink(temporary.c_str());
        return path_errno_error(path, error_number);
    };
    if (!write_all(file.get(), bytes))
        return fail(errno);
    // The data must reach the disk before the rename; otherwise a crash could leave the final name
    // on an incomplete file.
    if (::fsync(file.get()) != 0)
        return fail(errno);
    if (file.close() != 0)
        return fail(errno);
    if (::rename(temporary.c_str(), path.c_str()) != 0)
        return fail(errno);
    // Makes the rename itself durable; a failure here leaves a complete file either way.
    std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();
    FileDescriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() >= 0)
        ::fsync(directory.get());
    return {};
}

} // namespace lumadoc::host
