#pragma once

#include "host/common/result.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace lumadoc::host {

// The system's text for an errno value followed by the code, e.g.
// "No such file or directory (os error 2)".
std::string os_error_text(int error_number);

// Reads a whole regular file, with the path used exactly as given (relative paths resolve against
// the working directory). The error is the reason alone, in the form of os_error_text; callers
// put the path in front. Folders, pipes and devices are refused rather than read, so a FIFO cannot
// block the caller and a device cannot feed it without end.
// A file larger than `max_bytes` is refused with file_too_large_text; the check holds while the
// file grows during the read.
Result<std::string> read_file(const std::string& path, std::size_t max_bytes = SIZE_MAX);

// "파일이 너무 큽니다: 300 MB (최대 256 MB) — file too large: …", sizes in whole megabytes
// (2^20 bytes) rounded up; `size` is nullopt when only "more than the limit" is known.
std::string file_too_large_text(std::optional<std::uint64_t> size, std::size_t max_bytes);

// Replaces the contents of `path` so that readers see either the old or the new file, never a
// part: the bytes go to a temporary file in the same folder, are flushed to disk and renamed over
// `path`. The folder must exist. On failure `path` is untouched and no temporary file is left.
Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view bytes);

// A fresh name for write_file_atomically's temporary file beside `path`, in the same folder so
// that the rename stays on one file system.
std::filesystem::path temporary_sibling(const std::filesystem::path& path);

// Whether a file name has the form of write_file_atomically's temporary files:
// ".{name}.tmp-{process id}-{counter}".
bool is_temporary_sibling_name(std::string_view name);

// Removes the temporary files a killed writer left in `folder`: regular files whose names have
// our pattern and that were last modified `min_age` or more ago, so that a write still going on
// in another instance is left alone. Gives how many were removed; failures are skipped.
std::size_t remove_stale_temporary_files(const std::filesystem::path& folder,
                                         std::chrono::seconds min_age = std::chrono::minutes(2));

} // namespace lumadoc::host
