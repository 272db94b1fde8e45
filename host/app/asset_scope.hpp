#pragma once

#include "host/common/result.hpp"

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace lumadoc::host {

// The folders whose files the page may load through the local-file scheme. Folders are only ever
// added. Paths are compared in canonical form (links resolved, "." and ".." removed) and on a
// separator boundary, so a link inside an admitted folder that points outside it, or "/docs-other"
// against "/docs", stays refused.
class AssetScope {
public:
    // Admits the folder of a document path (its parent; the working directory for a bare name)
    // with everything beneath it.
    Result<void> admit_document_folder(std::string_view document_path);

    // Admits a folder with everything beneath it.
    Result<void> admit_folder(std::string_view folder);

    // Admits one picture file and nothing beside it: a document may show images from above its
    // own folder without opening that folder to the page. Only an existing regular file whose
    // name, and whose link target's name, has an image type is admitted.
    Result<void> admit_image_file(std::string_view path);

    // Whether a canonical path lies inside an admitted folder or is an admitted file.
    bool contains(std::string_view canonical_path) const;

    std::vector<std::string> folders() const;

    // Opens a canonical path that contains() admits, in a way that cannot leave the scope even
    // when a folder on the way is swapped for a link after the check: resolved beneath the
    // admitting folder in one step, or, where the system cannot do that, opened and then
    // checked by what was really opened. The descriptor, or -1 with `error_number` set (EXDEV
    // when the path led outside).
    int open_within(std::string_view canonical_path, int flags, int& error_number) const;

private:
    mutable std::mutex m_lock;
    std::vector<std::string> m_folders; // canonical, without a trailing separator except "/"
    std::vector<std::string> m_files;   // canonical
};

// Makes a path absolute against the working directory, resolves links in the part that exists and
// removes "." and "..". Fails for paths that the system cannot take (an embedded NUL, for one).
Result<std::string> canonical_path(std::string_view path);

// Whether `path` equals `folder` or lies beneath it; both canonical.
bool path_is_within(std::string_view path, std::string_view folder);

} // namespace lumadoc::host
