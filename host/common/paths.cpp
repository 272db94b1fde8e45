#include "host/common/paths.hpp"

namespace lumadoc::host {

PathParts split_document_path_posix(std::string_view path) {
    auto end = path.find_last_not_of('/');
    if (end == std::string_view::npos)
        return {".", ""}; // empty path or the root alone: nothing above it
    std::string_view trimmed = path.substr(0, end + 1);
    auto slash = trimmed.rfind('/');
    if (slash == std::string_view::npos)
        return {"", std::string(trimmed)};
    std::string_view name = trimmed.substr(slash + 1);
    std::string_view dir = trimmed.substr(0, slash);
    auto dir_end = dir.find_last_not_of('/');
    if (dir_end == std::string_view::npos)
        return {"/", std::string(name)};
    return {std::string(dir.substr(0, dir_end + 1)), std::string(name)};
}

} // namespace lumadoc::host
