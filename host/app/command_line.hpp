#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace lumadoc::host {

// Whether a path names an existing regular file, links followed.
using RegularFileProbe = std::function<bool(const std::string&)>;

bool is_existing_regular_file(const std::string& path);

// The start-up document: the first argument (program name excluded) that does not begin with "-"
// and names an existing regular file, exactly as given. Arguments that are not UTF-8 text are
// skipped, since a path must cross to the page as JSON text.
std::optional<std::string> read_startup_document(std::span<const std::string> arguments,
                                                 const RegularFileProbe& probe =
                                                     is_existing_regular_file);

} // namespace lumadoc::host
