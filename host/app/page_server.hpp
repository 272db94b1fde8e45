#pragma once

#include "host/app/embedded_files.hpp"
#include "host/common/result.hpp"

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumadoc::host {

struct PageResponse {
    std::string path; // the page file that answered, after fallbacks
    std::string content_type;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

// Serves the compiled-in page files. A path that is not a page file is answered with the file at
// path + ".html", then path + "/index.html", then the root "/index.html".
class PageServer {
public:
    PageServer(std::span<const EmbeddedFile> files, std::string content_security_policy);

    // Fails only when no fallback exists either (a build without an index page) or a file does
    // not decompress.
    Result<PageResponse> serve(std::string_view url_path) const;

    // The page file that would answer `url_path`, after fallbacks; nullptr when none does.
    const EmbeddedFile* resolve(std::string_view url_path) const;

private:
    const EmbeddedFile* find(std::string_view path) const;

    std::span<const EmbeddedFile> m_files;
    std::string m_csp;
};

Result<std::string> decompress_brotli(const unsigned char* data, std::size_t size,
                                      std::size_t original_size);

} // namespace lumadoc::host
