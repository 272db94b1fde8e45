#pragma once

#include <spdlog/formatter.h>

#include <memory>
#include <string>
#include <string_view>

namespace lumadoc::host {

inline constexpr const char* LOG_TARGET = "lumadoc_lib";
inline constexpr std::size_t LOG_FILE_LIMIT = 40'000;

// Records of every level go to standard output and to `log_file`, which rotates at
// LOG_FILE_LIMIT bytes. The logger becomes spdlog's default, so every module logs through it.
// When the file cannot be opened, standard output alone is used.
void setup_logging(const std::string& log_file);

// The records' layout, "[date][time][logger][level] message", with every control character of
// the message written as an escape ("\n", "\x1b"): a file name holding a line break cannot
// forge a record of its own.
std::unique_ptr<spdlog::formatter> make_log_formatter();

// The text with control characters (below U+0020, and DEL) as escapes; the rest unchanged.
std::string escape_control_characters(std::string_view text);

} // namespace lumadoc::host
