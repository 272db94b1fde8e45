#pragma once

#include <cctype>
#include <filesystem>
#include <string>
#include <string_view>

namespace lumadoc::host {

// Percent-encodes like the page's encodeURIComponent.
inline std::string encode(std::string_view text) {
    static const char* HEX = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) ||
            std::string_view("-_.!~*'()").find(static_cast<char>(c)) != std::string_view::npos) {
            out.push_back(static_cast<char>(c));
        } else {
            out += '%';
            out += HEX[c >> 4];
            out += HEX[c & 15];
        }
    }
    return out;
}

// The local-file URL path of a native path, as the page builds it.
inline std::string url_for(const std::filesystem::path& path) {
    return "/" + encode(path.string());
}

} // namespace lumadoc::host
