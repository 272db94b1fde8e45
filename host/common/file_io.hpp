#pragma once

#include "host/common/result.hpp"

#include <filesystem>
#include <string>

namespace lumadoc::host {

// The system's text for an errno value followed by the code, e.g.
// "No such file or directory (os error 2)".
std::string os_error_text(int error_number);

// Reads a whole regular file, with the path used exactly as given (relative paths resolve against
// the working directory). The error is the reason alone, in the form of os_error_text; callers
// put the path in front. Folders, pipes and devices are refused rather than read, so a FIFO cannot
// block the caller and a device cannot feed it without end.
Result<std::string> read_file(const std::string& path);

// Replaces the contents of `path` so that readers see either the old or the new file, never a
// part: the bytes go to a temporary file in the same folder, are flushed to disk and renamed over
// `path`. The folder must exist. On failure `path` is untouched and no temporary file is left.
Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view bytes);

} // namespace lumadoc::host
