#pragma once

#include <cstddef>
#include <span>

namespace lumadoc::host {

// One page file compiled into the executable, Brotli-compressed.
struct EmbeddedFile {
    const char* path; // URL path under the page origin, e.g. "/index.html"
    const unsigned char* data;
    std::size_t size;
    std::size_t original_size;
};

// The page files of this build (defined by the generated ui_resources library).
std::span<const EmbeddedFile> embedded_page_files();

} // namespace lumadoc::host
