#pragma once

#include <string>
#include <string_view>

namespace lumadoc::host {

// The media type for a file name, from its extension (case-insensitive);
// "application/octet-stream" when the extension is unknown.
std::string content_type_for(std::string_view file_name);

} // namespace lumadoc::host
