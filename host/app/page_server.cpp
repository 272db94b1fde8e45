/*
 * Answers page URLs from files held in memory. A request path is decoded and matched to a file
 * through a chain of fallbacks, then the file is decompressed and wrapped with its headers. The
 * server keeps only a view of the file table, which must outlive it, and changes no state while
 * serving.
 */
#include "host/app/page_server.hpp"

#include "host/app/asset_server.hpp"
#include "host/app/content_type.hpp"

#include <brotli/decode.h>
#include <spdlog/spdlog.h>

namespace lumadoc::host {

PageServer::PageServer(std::span<const EmbeddedFile> files, std::string content_security_policy)
    : m_files(files), m_csp(std::move(content_security_policy)) {}

const EmbeddedFile* PageServer::find(std::string_view path) const {
    for (const auto& file : m_files)
        if (path == file.path)
            return &file;
    return nullptr;
}

const EmbeddedFile* PageServer::resolve(std::string_view url_path) const {
    auto decoded = percent_decode(url_path);
    // A path that cannot be percent-decoded is looked up as it came instead of being refused.
    std::string path = decoded ? std::move(decoded).value() : std::string(url_path);
    // Table paths start with a slash, so one is added here; an empty path becomes "/".
    if (path.empty() || path.front() != '/')
        path.insert(path.begin(), '/');
    if (const auto* file = find(path))
        return file;
    std::string trimmed = path;
    // Trailing slashes go so that "/docs/" tries "/docs.html" and "/docs/index.html". For "/"
    // nothing remains, and the second candidate is the root index.
    while (!trimmed.empty() && trimmed.back() == '/')
        trimmed.pop_back();
    for (const std::string& candidate : {trimmed + ".html", trimmed + "/index.html"}) {
        if (const auto* file = find(candidate)) {
            spdlog::debug("page file {} not found, answering with {}", path, candidate);
            return file;
        }
    }
    spdlog::debug("page file {} not found, answering with /index.html", path);
    return find("/index.html");
}

Result<PageResponse> PageServer::serve(std::string_view url_path) const {
    const EmbeddedFile* file = resolve(url_path);
    if (!file)
        return make_error("no page file answers " + std::string(url_path));
    auto body = decompress_brotli(file->data, file->size, file->original_size);
    if (!body)
        return make_error(body.error());
    PageResponse response;
    response.path = file->path;
    // The type comes from the file that answered, not from the URL: "/docs" answered by
    // "/docs.html" is text/html and so also carries the policy header.
    response.content_type = content_type_for(response.path);
    response.headers.emplace_back("Content-Type", response.content_type);
    if (response.content_type == "text/html")
        response.headers.emplace_back("Content-Security-Policy", m_csp);
    response.body = std::move(body).value();
    return response;
}

Result<std::string> decompress_brotli(const unsigned char* data, std::size_t size,
                                      std::size_t original_size) {
    std::string out(original_size, '\0');
    // Goes in as the room available and comes out as the bytes written. A stream that decodes to
    // fewer bytes still reports success, hence the extra comparison with the recorded size.
    std::size_t decoded = original_size;
    auto* target = reinterpret_cast<std::uint8_t*>(out.data());
    if (BrotliDecoderDecompress(size, data, &decoded, target) != BROTLI_DECODER_RESULT_SUCCESS ||
        decoded != original_size)
        return make_error("page file does not decompress");
    return out;
}

} // namespace lumadoc::host
