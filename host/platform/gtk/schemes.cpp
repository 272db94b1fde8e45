#include "host/app/asset_server.hpp"
#include "host/platform/gtk/file_span_stream.hpp"
#include "host/platform/gtk/main_window.hpp"

#include <libsoup/soup.h>
#include <spdlog/spdlog.h>

#include <exception>

namespace lumadoc::host::gtk {

namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

void finish(WebKitURISchemeRequest* request, guint status, const std::string& content_type,
            const Headers& headers, GInputStream* body, gint64 length) {
    g_autoptr(WebKitURISchemeResponse) response = webkit_uri_scheme_response_new(body, length);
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
}

GInputStream* memory_stream(std::string body) {
    gsize size = body.size();
    auto* copy = new std::string(std::move(body));
    g_autoptr(GBytes) bytes = g_bytes_new_with_free_func(
        copy->data(), size, +[](gpointer data) { delete static_cast<std::string*>(data); }, copy);
    return g_memory_input_stream_new_from_bytes(bytes);
}

void finish_bytes(WebKitURISchemeRequest* request, guint status, const std::string& content_type,
                  const Headers& headers, std::string body) {
    gint64 length = static_cast<gint64>(body.size());
    g_autoptr(GInputStream) stream = memory_stream(std::move(body));
    finish(request, status, content_type, headers, stream, length);
}

// The answer when answering itself failed. Builds nothing that can throw, since it runs where
// an exception has already been caught.
void finish_failure(WebKitURISchemeRequest* request, const char* allow_origin) noexcept {
    static constexpr char BODY[] = "internal error";
    g_autoptr(GInputStream) stream =
        g_memory_input_stream_new_from_data(BODY, sizeof BODY - 1, nullptr);
    g_autoptr(WebKitURISchemeResponse) response =
        webkit_uri_scheme_response_new(stream, sizeof BODY - 1);
    webkit_uri_scheme_response_set_status(response, 500, nullptr);
    webkit_uri_scheme_response_set_content_type(response, "text/plain");
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_replace(headers, "Content-Type", "text/plain");
    if (allow_origin)
        soup_message_headers_replace(headers, "Access-Control-Allow-Origin", allow_origin);
    webkit_uri_scheme_response_set_http_headers(response, headers); // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response);
}

// Runs a scheme handler so that no exception unwinds into WebKit's C frames: the request is
// answered 500 instead and the failure logged. Every answer finishes as its last step, so a
// caught exception means the request is still open.
template <class Answer>
void answer_guarded(WebKitURISchemeRequest* request, const char* allow_origin,
                    Answer&& answer) noexcept {
    try {
        answer();
        return;
    } catch (const std::exception& error) {
        spdlog::error("{} request failed (500): {}", webkit_uri_scheme_request_get_uri(request),
                      error.what());
    } catch (...) {
        spdlog::error("{} request failed (500): unknown exception",
                      webkit_uri_scheme_request_get_uri(request));
    }
    finish_failure(request, allow_origin);
}

bool host_is_localhost(WebKitURISchemeRequest* request) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    // Nothing is decoded or checked here beyond the host: a malformed escape in the path is the
    // file server's to refuse and explain, not a reason to take the URL for another host's.
    g_autoptr(GUri) parsed =
        uri ? g_uri_parse(uri,
                          static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_PARSE_RELAXED),
                          nullptr)
            : nullptr;
    if (!parsed)
        return false;
    const char* host = g_uri_get_host(parsed);
    return host && std::string_view(host) == PAGE_HOST;
}

void answer_page_unguarded(WebKitURISchemeRequest* request, HostServices& services) {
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

void answer_asset_unguarded(WebKitURISchemeRequest* request, HostServices& services) {
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    if (method && std::string_view(method) == "OPTIONS") {
        finish_bytes(request, 204, "",
                     {{"Access-Control-Allow-Origin", std::string(PAGE_ORIGIN)},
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
    const char* uri_path = webkit_uri_scheme_request_get_path(request);
    AssetResponse answer = host_is_localhost(request)
                               ? serve_asset(services.assets, uri_path ? uri_path : "", range)
                               : refuse_asset(403, uri_path ? uri_path : "", "not the local host");

    if (answer.status == 200 || answer.status == 206) {
        // Streamed from the file in bounded pieces: a range may span a file far larger than
        // memory, and the body ends exactly at the length the headers announce.
        auto length = static_cast<gint64>(answer.length);
        g_autoptr(GInputStream) body = file_span_stream_new(answer.take_body());
        finish(request, static_cast<guint>(answer.status), answer.content_type, answer.headers,
               body, length);
        return;
    }
    finish_bytes(request, static_cast<guint>(answer.status), "text/plain", answer.headers,
                 answer.reason);
}

void answer_page(WebKitURISchemeRequest* request, gpointer data) {
    answer_guarded(request, nullptr,
                   [&] { answer_page_unguarded(request, *static_cast<HostServices*>(data)); });
}

void answer_asset(WebKitURISchemeRequest* request, gpointer data) {
    // The page origin may read the failure, as it may read the other refusals. PAGE_ORIGIN views
    // a literal, so its data is NUL-terminated.
    answer_guarded(request, PAGE_ORIGIN.data(),
                   [&] { answer_asset_unguarded(request, *static_cast<HostServices*>(data)); });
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
    webkit_web_context_register_uri_scheme(context, std::string(ASSET_SCHEME).c_str(), answer_asset,
                                           &services, nullptr);
}

} // namespace lumadoc::host::gtk
