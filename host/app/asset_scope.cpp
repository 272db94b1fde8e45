#include "host/app/asset_scope.hpp"

#include "host/app/content_type.hpp"
#include "host/common/paths.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace lumadoc::host {

namespace fs = std::filesystem;

Result<std::string> canonical_path(std::string_view path) {
    if (path.find('\0') != std::string_view::npos)
        return make_error("path contains a NUL character");
    std::error_code ec;
    fs::path p = path.empty() ? fs::path(".") : fs::path(std::string(path));
    fs::path absolute = fs::absolute(p, ec);
    if (ec)
        return make_error(std::string(path) + ": " + ec.message());
    // weakly_canonical resolves links in the existing prefix and removes "." and ".." lexically
    // in the rest, so a folder that does not exist yet still has one stable form.
    fs::path canonical = fs::weakly_canonical(absolute, ec);
    if (ec)
        return make_error(std::string(path) + ": " + ec.message());
    std::string text = canonical.string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

bool path_is_within(std::string_view path, std::string_view folder) {
    if (folder.empty())
        return false;
    if (folder == "/")
        return !path.empty() && path.front() == '/';
    if (path.size() < folder.size() || path.compare(0, folder.size(), folder) != 0)
        return false;
    return path.size() == folder.size() || path[folder.size()] == '/';
}

Result<void> AssetScope::admit_document_folder(std::string_view document_path) {
    PathParts parts = split_document_path(document_path);
    return admit_folder(parts.dir.empty() ? std::string_view(".") : std::string_view(parts.dir));
}

Result<void> AssetScope::admit_folder(std::string_view folder) {
    auto canonical = canonical_path(folder);
    if (!canonical)
        return make_error(canonical.error());
    std::lock_guard guard(m_lock);
    if (std::find(m_folders.begin(), m_folders.end(), canonical.value()) == m_folders.end())
        m_folders.push_back(std::move(canonical).value());
    return {};
}

Result<void> AssetScope::admit_image_file(std::string_view path) {
    const auto is_image = [](std::string_view name) {
        return content_type_for(name).starts_with("image/");
    };
    if (!is_image(path))
        return make_error(std::string(path) + ": not a picture");
    auto canonical = canonical_path(path);
    if (!canonical)
        return make_error(canonical.error());
    if (!is_image(canonical.value()))
        return make_error(std::string(path) + ": links to something that is not a picture");
    std::error_code ec;
    if (!fs::is_regular_file(fs::path(canonical.value()), ec))
        return make_error(std::string(path) + ": not a regular file");
    std::lock_guard guard(m_lock);
    if (std::find(m_files.begin(), m_files.end(), canonical.value()) == m_files.end())
        m_files.push_back(std::move(canonical).value());
    return {};
}

bool AssetScope::contains(std::string_view canonical) const {
    std::lock_guard guard(m_lock);
    return std::any_of(
               m_folders.begin(), m_folders.end(),
               [&](const std::string& folder) { return path_is_within(canonical, folder); }) ||
           std::find(m_files.begin(), m_files.end(), canonical) != m_files.end();
}

std::vector<std::string> AssetScope::folders() const {
    std::lock_guard guard(m_lock);
    return m_folders;
}

} // namespace lumadoc::host
