#pragma once

#include <string>

namespace lumadoc::host {

inline constexpr const char* LOG_TARGET = "lumadoc_lib";
inline constexpr std::size_t LOG_FILE_LIMIT = 40'000;

// Records of every level go to standard output and to `log_file`, which rotates at
// LOG_FILE_LIMIT bytes. The logger becomes spdlog's default, so every module logs through it.
// When the file cannot be opened, standard output alone is used.
void setup_logging(const std::string& log_file);

} // namespace lumadoc::host
