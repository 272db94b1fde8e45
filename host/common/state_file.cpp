/*
 * Reads and writes whole state files, with a size limit on reading and a logged warning when
 * saving fails. Reading folds every failure into nullopt, while saving returns the error to the
 * caller as well as logging it.
 */
#include "host/common/state_file.hpp"

#include "host/common/file_io.hpp"
#include "host/common/host_logger.hpp"

#include <system_error>

namespace lumadoc::host {

std::optional<std::string> read_state_file(const std::filesystem::path& path,
                                           std::size_t max_bytes) {
    std::error_code error;
    auto size = std::filesystem::file_size(path, error);
    // Checked before reading, so an oversized file is never loaded into memory.
    if (error || size > max_bytes)
        return std::nullopt;
    Result<std::string> bytes = read_file(path.string());
    // The size is tested again because the file may have grown since it was measured.
    if (!bytes || bytes.value().size() > max_bytes)
        return std::nullopt;
    return std::move(bytes).value();
}

namespace {

Result<void> save_whole_file(const std::filesystem::path& path, std::string_view bytes) {
    std::filesystem::path folder = path.parent_path();
    // A bare file name has an empty parent, so there is no folder to create.
    if (!folder.empty()) {
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        if (error)
            return make_error(folder.string() + ": " + error.message() + " (os error " +
                              std::to_string(error.value()) + ")");
    }
    return write_file_atomically(path, bytes);
}

} // namespace

Result<void> save_state_file(const std::filesystem::path& path, std::string_view bytes) {
    Result<void> saved = save_whole_file(path, bytes);
    // Callers keep their changes for a later try; the log is where a lasting failure shows.
    if (!saved)
        host_logger()->warn("상태 저장 실패 — cannot save {}: {}", path.string(), saved.error());
    return saved;
}

} // namespace lumadoc::host
