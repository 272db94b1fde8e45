#pragma once

#include <string>
#include <string_view>

namespace lumadoc::host {

// A document path cut into its folder and its last component.
struct PathParts {
    std::string dir;  // "" for a bare file name, "." when there is no parent (a bare root)
    std::string name; // "" when the path has no last component
};

// POSIX rules: only "/" separates, runs of "/" count as one, "/" alone is the root. "." inside a
// path names nothing and is skipped; a path ending in ".." has no name.
PathParts split_document_path_posix(std::string_view path);

// Windows rules: "\" and "/" both separate; a drive ("C:"), a UNC share ("\\server\share"), a
// device ("\\.\name") or a verbatim prefix ("\\?\...", where only "\" separates) stays whole, and
// a root keeps its separator ("C:\a.md" lies in "C:\").
PathParts split_document_path_windows(std::string_view path);

// The splitting rules of the platform this host runs on.
inline PathParts split_document_path(std::string_view path) {
    return split_document_path_posix(path);
}

} // namespace lumadoc::host
