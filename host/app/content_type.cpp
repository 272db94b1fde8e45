/*
 * Picks a media type by looking up the last extension of a file name in a fixed table, with a
 * generic binary type as the fallback.
 */
#include "host/app/content_type.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace lumadoc::host {

namespace {

// Keys must be lower case, because the lookup lowers the extension before comparing. The array
// size has to be raised with each added entry.
constexpr std::array<std::pair<std::string_view, std::string_view>, 31> TYPES{{
    {"html", "text/html"},
    {"htm", "text/html"},
    {"css", "text/css"},
    {"js", "text/javascript"},
    {"mjs", "text/javascript"},
    {"json", "application/json"},
    {"map", "application/json"},
    {"wasm", "application/wasm"},
    {"svg", "image/svg+xml"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"avif", "image/avif"},
    {"bmp", "image/bmp"},
    {"ico", "image/vnd.microsoft.icon"},
    {"tif", "image/tiff"},
    {"tiff", "image/tiff"},
    {"pdf", "application/pdf"},
    {"md", "text/markdown"},
    {"markdown", "text/markdown"},
    {"txt", "text/plain"},
    {"xml", "application/xml"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"ttf", "font/ttf"},
    {"otf", "font/otf"},
    {"hwp", "application/x-hwp"},
    {"hwpx", "application/hwp+zip"},
    {"ftl", "text/plain"},
}};

} // namespace

std::string content_type_for(std::string_view file_name) {
    auto slash = file_name.find_last_of('/');
    // Directories are cut off first so that a dot in a folder name does not count: "/a.b/readme"
    // becomes "readme", which has no extension.
    if (slash != std::string_view::npos)
        file_name.remove_prefix(slash + 1);
    auto dot = file_name.find_last_of('.');
    // A name ending in a dot, such as "page.", has an empty extension and gets the fallback too.
    if (dot == std::string_view::npos || dot + 1 == file_name.size())
        return "application/octet-stream";
    std::string ext(file_name.substr(dot + 1));
    // The parameter is unsigned because std::tolower is undefined for negative char values other
    // than EOF.
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const auto& [key, type] : TYPES)
        if (key == ext)
            return std::string(type);
    return "application/octet-stream";
}

} // namespace lumadoc::host
