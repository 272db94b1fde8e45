#include "host/app/asset_server.hpp"
#include "host/platform/gtk/main_window.hpp"

#include <gio/gunixinputstream.h>
#include <libsoup/soup.h>
#include <spdlog/spdlog.h>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace lumadoc::host::gtk {

namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

void finish(WebKitURISchemeRequest* request, guint status, const std::string& content_type,
            const Headers& headers, GInputStream* body, gint64 length) {
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(body, length);
    webkit_uri_scheme_response_set_status(response, status, nullptr);
    if (!content_type.empty())
        webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
    SoupMessageHeaders* soup_headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // The content type goes into the headers as well: fetch() only sees headers.
    if (!content_type.empty())
        soup_message_headers_replace(soup_headers, "Content-Type", content_type.c_str());
    for (const auto& [name, value] : headers)
        soup_message_headers_replace(soup_headers, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(response, soup_headers); // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

GInputStream* memory_stream(std::string body) {
    gsize size = body.size();
    auto* copy = new std::string(std::move(body));
    GBytes* bytes = g_bytes_new_with_free_func(
        copy->data(), size, +[](gpointer data) { delete static_cast<std::string*>(data); }, copy);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    return stream;
}

void finish_bytes(WebKitURISchemeRequest* request, guint status, const std::string& content_type,
                  const Headers& headers, std::string body) {
    gint64 length = static_cast<gint64>(body.size());
    GInputStream* stream = memory_stream(std::move(body));
    finish(request, status, content_type, headers, stream, length);
    g_object_unref(stream);
}

bool host_is_localhost(WebKitURISchemeRequest* request) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    GUri* parsed = uri ? g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr) : nullptr;
    if (!parsed)
        return false;
    const char* host = g_uri_get_host(parsed);
    bool local = host && std::string_view(host) == PAGE_HOST;
    g_uri_unref(parsed);
    return local;
}

void answer_page(WebKitURISchemeRequest* request, gpointer data) {
    auto& services = *static_cast<HostServices*>(data);
    if (!host_is_localhost(request)) {
        finish_bytes(request, 404, "text/plain", {}, "not found");
        return;
    }
    auto response = services.pages.serve(webkit_uri_scheme_request_get_path(request));
    if (!response) {
        spdlog::error("page request failed: {}", response.error());
        finish_bytes(request, 500, "text/plain", {}, response.error());
        return;
    }
    auto& page = response.value();
    finish_bytes(request, 200, page.content_type, page.headers, std::move(page.body));
}

// Reads `length` bytes at `offset`; ranges are small enough to hold in memory.
std::optional<std::string> read_slice(int fd, std::uint64_t offset, std::uint64_t length) {
    std::string out(length, '\0');
    std::uint64_t done = 0;
    while (done < length) {
        ssize_t n = ::pread(fd, out.data() + done, length - done,
                            static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return std::nullopt;
        done += static_cast<std::uint64_t>(n);
    }
    return out;
}

void answer_asset(WebKitURISchemeRequest* request, gpointer data) {
    auto& services = *static_cast<HostServices*>(data);
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    if (method && std::string_view(method) == "OPTIONS") {
        finish_bytes(request, 204, "", {{"Access-Control-Allow-Origin", std::string(PAGE_ORIGIN)},
                                        {"Access-Control-Allow-Methods", "GET, HEAD"},
                                        {"Access-Control-Allow-Headers", "Range"},
                                        {"Access-Control-Expose-Headers", "Content-Range"}},
                     "");
        return;
    }
    std::optional<std::string_view> range;
    SoupMessageHeaders* request_headers = webkit_uri_scheme_request_get_http_headers(request);
    if (request_headers)
        if (const char* value = soup_message_headers_get_one(request_headers, "Range"))
            range = value;
    std::string path;
    if (host_is_localhost(request))
        path = webkit_uri_scheme_request_get_path(request);
    else
        path = "/"; // another host names no file; refused as an empty path
    AssetResponse answer = serve_asset(services.assets, path, range);

    if (answer.status == 200) {
        int fd = answer.file.release();
        GInputStream* stream = g_unix_input_stream_new(fd, TRUE);
        finish(request, 200, answer.content_type, answer.headers, stream,
               static_cast<gint64>(answer.length));
        g_object_unref(stream);
        return;
    }
    if (answer.status == 206) {
        auto slice = read_slice(answer.file.get(), answer.offset, answer.length);
        if (!slice) {
            spdlog::error("asset request failed (500): {}: {}", path, std::strerror(errno));
            finish_bytes(request, 500, "text/plain", {}, "read failed");
            return;
        }
        finish_bytes(request, 206, answer.content_type, answer.headers, std::move(*slice));
        return;
    }
    finish_bytes(request, static_cast<guint>(answer.status), "text/plain", answer.headers,
                 answer.reason);
}

} // namespace

void register_page_schemes(WebKitWebContext* context, HostServices& services) {
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    for (std::string_view scheme : {PAGE_SCHEME, ASSET_SCHEME}) {
        std::string name(scheme);
        webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
    }
    webkit_web_context_register_uri_scheme(context, std::string(PAGE_SCHEME).c_str(), answer_page,
                                           &services, nullptr);
    webkit_web_context_register_uri_scheme(context, std::string(ASSET_SCHEME).c_str(),
                                           answer_asset, &services, nullptr);
}

} // namespace lumadoc::host::gtk
