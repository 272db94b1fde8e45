#pragma once

#include "host/platform/platform.hpp"

#include <string>

namespace lumadoc::host {

// Where the host keeps its state files; "." when the system names no configuration folder.
std::string application_data_folder(const platform::UserFolders& folders,
                                    const std::string& identifier);

std::string web_view_data_folder(const platform::UserFolders& folders,
                                 const std::string& identifier);
std::string web_view_cache_folder(const platform::UserFolders& folders,
                                  const std::string& identifier);
std::string log_file_path(const platform::UserFolders& folders, const std::string& identifier);

} // namespace lumadoc::host
