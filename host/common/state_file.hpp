#pragma once

// Per-user state files: read with a fallback to defaults, written whole and atomically.

#include "host/common/result.hpp"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace lumadoc::host {

// State files hold a few kilobytes; anything far larger is not one of ours and is not read.
inline constexpr std::size_t MAX_STATE_FILE_BYTES = 4 * 1024 * 1024;

// The contents of a state file, or nullopt when it is missing, unreadable or too large.
std::optional<std::string> read_state_file(const std::filesystem::path& path,
                                           std::size_t max_bytes = MAX_STATE_FILE_BYTES);

// Creates the folder of `path` with any missing parents, then replaces the file atomically.
Result<void> save_state_file(const std::filesystem::path& path, std::string_view bytes);

// Reads and parses a state file; any failure gives a default-constructed value. `parse` takes
// the file's text and returns Result<T>.
template <class T, class Parse>
T load_state_or_default(const std::filesystem::path& path, Parse&& parse,
                        std::size_t max_bytes = MAX_STATE_FILE_BYTES) {
    std::optional<std::string> text = read_state_file(path, max_bytes);
    if (!text)
        return T{};
    Result<T> parsed = std::forward<Parse>(parse)(std::string_view(*text));
    if (!parsed)
        return T{};
    return std::move(parsed).value();
}

} // namespace lumadoc::host
