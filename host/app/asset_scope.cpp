#include "host/app/asset_scope.hpp"

#include "host/app/content_type.hpp"
#include "host/common/paths.hpp"
#include "host/common/text.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace lumadoc::host {

namespace fs = std::filesystem;

Result<std::string> canonical_path(std::string_view path) {
    if (path.find('\0') != std::string_view::npos)
        return make_error("path contains a NUL character");
    std::error_code ec;
    fs::path p = path.empty() ? fs::path(".") : fs::path(std::string(path));
    fs::path absolute = fs::absolute(p, ec);
    if (ec)
        return make_error(shorten_for_message(path) + ": " + ec.message());
    // weakly_canonical resolves links in the existing prefix and removes "." and ".." lexically
    // in the rest, so a folder that does not exist yet still has one stable form.
    fs::path canonical = fs::weakly_canonical(absolute, ec);
    if (ec)
        return make_error(shorten_for_message(path) + ": " + ec.message());
    std::string text = canonical.string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

bool path_is_within(std::string_view path, std::string_view folder) {
    if (folder.empty())
        return false;
    if (folder == "/")
        return !path.empty() && path.front() == '/';
    if (path.size() < folder.size() || path.compare(0, folder.size(), folder) != 0)
        return false;
    return path.size() == folder.size() || path[folder.size()] == '/';
}

Result<void> AssetScope::admit_document_folder(std::string_view document_path) {
    // Checked before splitting: "a\0b.md" has no folder part and would admit the working folder.
    if (document_path.find('\0') != std::string_view::npos)
        return make_error("path contains a NUL character");
    PathParts parts = split_document_path(document_path);
    return admit_folder(parts.dir.empty() ? std::string_view(".") : std::string_view(parts.dir));
}

Result<void> AssetScope::admit_folder(std::string_view folder) {
    auto canonical = canonical_path(folder);
    if (!canonical)
        return make_error(canonical.error());
    std::lock_guard guard(m_lock);
    if (std::find(m_folders.begin(), m_folders.end(), canonical.value()) == m_folders.end())
        m_folders.push_back(std::move(canonical).value());
    return {};
}

Result<void> AssetScope::admit_image_file(std::string_view path) {
    const auto is_image = [](std::string_view name) {
        return content_type_for(name).starts_with("image/");
    };
    if (!is_image(path))
        return make_error(shorten_for_message(path) + ": not a picture");
    auto canonical = canonical_path(path);
    if (!canonical)
        return make_error(canonical.error());
    if (!is_image(canonical.value()))
        return make_error(shorten_for_message(path) + ": links to something that is not a picture");
    std::error_code ec;
    if (!fs::is_regular_file(fs::path(canonical.value()), ec))
        return make_error(shorten_for_message(path) + ": not a regular file");
    std::lock_guard guard(m_lock);
    if (std::find(m_files.begin(), m_files.end(), canonical.value()) == m_files.end())
        m_files.push_back(std::move(canonical).value());
    return {};
}

bool AssetScope::contains(std::string_view canonical) const {
    std::lock_guard guard(m_lock);
    return std::any_of(
               m_folders.begin(), m_folders.end(),
               [&](const std::string& folder) { return path_is_within(canonical, folder); }) ||
           std::find(m_files.begin(), m_files.end(), canonical) != m_files.end();
}

namespace {

// What a descriptor really names, from the kernel; nullopt when /proc is not there.
std::optional<std::string> descriptor_path(int fd) {
    std::string link = "/proc/self/fd/" + std::to_string(fd);
    std::string target(4096, '\0');
    ssize_t length = ::readlink(link.c_str(), target.data(), target.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= target.size())
        return std::nullopt;
    target.resize(static_cast<std::size_t>(length));
    return target;
}

// openat2 with RESOLVE_BENEATH: no "..", absolute link or link leading out of `folder_fd` is
// followed. -1 with errno ENOSYS where the kernel or the C library lacks it.
int open_beneath(int folder_fd, const std::string& relative, int flags) {
#ifdef SYS_openat2
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    long fd;
    do {
        fd = ::syscall(SYS_openat2, folder_fd, relative.c_str(), &how, sizeof how);
    } while (fd < 0 && errno == EAGAIN);
    return static_cast<int>(fd);
#else
    (void)folder_fd;
    (void)relative;
    (void)flags;
    errno = ENOSYS;
    return -1;
#endif
}

} // namespace

int AssetScope::open_within(std::string_view canonical, int flags, int& error_number) const {
    std::string folder;
    {
        std::lock_guard guard(m_lock);
        auto found = std::find_if(m_folders.begin(), m_folders.end(), [&](const std::string& f) {
            return path_is_within(canonical, f);
        });
        if (found != m_folders.end())
            folder = *found;
    }
    std::string path(canonical);
    if (!folder.empty()) {
        std::string relative = path.substr(folder.size());
        while (!relative.empty() && relative.front() == '/')
            relative.erase(0, 1);
        if (relative.empty())
            relative = ".";
        int folder_fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (folder_fd < 0) {
            error_number = errno;
            return -1;
        }
        // The admitted folder itself may have been swapped too: it must still be itself.
        std::optional<std::string> opened_folder = descriptor_path(folder_fd);
        if (opened_folder && *opened_folder != folder) {
            ::close(folder_fd);
            error_number = EXDEV;
            return -1;
        }
        int fd = open_beneath(folder_fd, relative, flags | O_CLOEXEC);
        int open_error = errno;
        ::close(folder_fd);
        // EXDEV also comes for an absolute link that stays inside; the check below decides.
        if (fd >= 0 || (open_error != ENOSYS && open_error != EXDEV)) {
            error_number = open_error;
            return fd;
        }
    }
    // Opened first, judged by what was really opened, so a swap after the check gains nothing.
    int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) {
        error_number = errno;
        return -1;
    }
    std::optional<std::string> opened = descriptor_path(fd);
    if (!opened || !contains(*opened)) {
        ::close(fd);
        error_number = EXDEV;
        return -1;
    }
    return fd;
}

std::vector<std::string> AssetScope::folders() const {
    std::lock_guard guard(m_lock);
    return m_folders;
}

} // namespace lumadoc::host
