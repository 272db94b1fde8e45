#include "host/common/state_file.hpp"

#include "host/common/file_io.hpp"

#include <system_error>

namespace lumadoc::host {

std::optional<std::string> read_state_file(const std::filesystem::path& path,
                                           std::size_t max_bytes) {
    std::error_code error;
    auto size = std::filesystem::file_size(path, error);
    if (error || size > max_bytes)
        return std::nullopt;
    Result<std::string> bytes = read_file(path.string());
    if (!bytes || bytes.value().size() > max_bytes)
        return std::nullopt;
    return std::move(bytes).value();
}

Result<void> save_state_file(const std::filesystem::path& path, std::string_view bytes) {
    std::filesystem::path folder = path.parent_path();
    if (!folder.empty()) {
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        if (error)
            return make_error(folder.string() + ": " + error.message() + " (os error " +
                              std::to_string(error.value()) + ")");
    }
    return write_file_atomically(path, bytes);
}

} // namespace lumadoc::host
