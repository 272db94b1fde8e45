/*
 * Turns one local-file request into a status, headers and an open file. The URL path is decoded
 * and made canonical, tested against the scope, opened through that same scope, and then judged by
 * its descriptor before the range header picks the bytes to send. Each failed step returns early
 * through one refusal path that logs it. The body is not read here: the answer carries the
 * descriptor with an offset and length, for take_body() to hand on.
 */
#include "host/app/asset_server.hpp"

#include "host/app/content_type.hpp"
#include "host/app/image_header.hpp"
#include "host/common/text.hpp"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumadoc::host {

namespace {

using Json = nlohmann::json;

// Digits only, so a sign or inner space gives nullopt. Nineteen digits reach at most
// 9999999999999999999, which fits in 64 bits; a twentieth could wrap around, so longer text is
// turned away before the loop, leading zeros included.
std::optional<std::uint64_t> parse_number(std::string_view text) {
    if (text.empty() || text.size() > 19)
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// -1 marks a character that is no hex digit; percent_decode uses the same value for an escape cut
// off by the end of the text.
int hex_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Refusals carry these too, so the page can read their status across origins. Content-Range is not
// among the headers a script may see by default, hence the expose entry.
void add_shared_headers(AssetResponse& response) {
    response.headers.emplace_back("Access-Control-Allow-Origin", std::string(PAGE_ORIGIN));
    response.headers.emplace_back("Access-Control-Expose-Headers", "Content-Range");
}

} // namespace

AssetResponse refuse_asset(int status, std::string_view path, std::string reason) {
    AssetResponse response;
    response.status = status;
    add_shared_headers(response);
    response.reason = std::move(reason);
    // Logs response.reason because the parameter has been moved from by now.
    spdlog::error("asset request refused ({}): {}: {}", status, shorten_for_message(path),
                  response.reason);
    return response;
}

namespace {

AssetResponse refuse(int status, std::string_view path, std::string reason) {
    return refuse_asset(status, path, std::move(reason));
}

// Errors that say nothing about the path itself, such as running out of descriptors, fall to 500.
int status_for_errno(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return 404;
    case EACCES:
    case EPERM:
    case ELOOP:
        return 403;
    default:
        return 500;
    }
}

} // namespace

// Takes a file of 1000 bytes: "bytes=900-2000" is cut to offset 900, length 100; "bytes=-200"
// gives offset 800, length 200; "bytes=1000-" is unsatisfiable. A Partial result has a length of
// at least 1, which the Content-Range arithmetic in serve_asset relies on.
RangeDecision decide_range(std::optional<std::string_view> header, std::uint64_t size) {
    RangeDecision whole{RangeDecision::Kind::Whole, 0, size};
    if (!header)
        return whole;
    std::string_view value = trim(*header);
    constexpr std::string_view PREFIX = "bytes=";
    if (value.substr(0, PREFIX.size()) != PREFIX)
        return whole;
    value = trim(value.substr(PREFIX.size()));
    if (value.find(',') != std::string_view::npos)
        return whole;
    auto dash = value.find('-');
    if (dash == std::string_view::npos)
        return whole;
    std::string_view first_text = trim(value.substr(0, dash));
    std::string_view last_text = trim(value.substr(dash + 1));
    RangeDecision unsatisfiable{RangeDecision::Kind::Unsatisfiable, 0, 0};

    // No first number means a suffix range, counted from the end. A suffix longer than the file is
    // cut to its size, so size - length cannot go below zero.
    if (first_text.empty()) {
        auto suffix = parse_number(last_text);
        if (!suffix)
            return whole;
        if (*suffix == 0 || size == 0)
            return unsatisfiable;
        std::uint64_t length = std::min(*suffix, size);
        return {RangeDecision::Kind::Partial, size - length, length};
    }
    auto first = parse_number(first_text);
    if (!first)
        return whole;
    // An empty file has no last byte; 0 stands in to avoid wrapping, and the test of first against
    // size then refuses every start.
    std::uint64_t last = size == 0 ? 0 : size - 1;
    if (!last_text.empty()) {
        auto parsed = parse_number(last_text);
        // A reversed range such as "5-2" counts as malformed, so the whole file is sent rather
        // than a 416.
        if (!parsed || *parsed < *first)
            return whole;
        last = std::min(*parsed, last);
    }
    if (*first >= size)
        return unsatisfiable;
    return {RangeDecision::Kind::Partial, *first, last - *first + 1};
}

// Decodes bytes, not characters: "a%20b" becomes "a b", a "+" stays as it is, and the result may
// hold NUL or invalid UTF-8, which the caller has to test for. An escape cut short at the end,
// such as "%4", is an error.
Result<std::string> percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        int high = i + 1 < text.size() ? hex_value(text[i + 1]) : -1;
        int low = i + 2 < text.size() ? hex_value(text[i + 2]) : -1;
        if (high < 0 || low < 0)
            return make_error("malformed percent-escape " +
                              Json(std::string(text.substr(i, 3)))
                                  .dump(-1, ' ', false, Json::error_handler_t::replace) +
                              " at byte " + std::to_string(i));
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return out;
}

AssetResponse serve_asset(const AssetScope& scope, std::string_view url_path,
                          std::optional<std::string_view> range_header) {
    // Removes just the one slash that separates the URL path from the native path:
    // "/%2Fhome%2Fa.png" and "//home/a.png" both give "/home/a.png", while "/home/a.png" gives the
    // relative "home/a.png", resolved against the working directory.
    if (!url_path.empty() && url_path.front() == '/')
        url_path.remove_prefix(1);
    auto decoded = percent_decode(url_path);
    if (!decoded)
        return refuse(403, url_path, decoded.error());
    const std::string& path = decoded.value();
    if (path.empty())
        return refuse(403, path, "empty path");
    // Tested after decoding, since "%00" becomes a NUL only there.
    if (path.find('\0') != std::string::npos)
        return refuse(403, url_path, "path contains a NUL character");
    if (!is_valid_utf8(path))
        return refuse(403, url_path, "path is not valid UTF-8");

    auto canonical = canonical_path(path);
    if (!canonical)
        return refuse(403, path, canonical.error());
    // Must come before open_within, which expects a path the scope already admits. The canonical
    // form is what gets compared, so ".." and links are resolved by now.
    if (!scope.contains(canonical.value()))
        return refuse(403, path, "outside the admitted folders");

    // O_NONBLOCK keeps a FIFO from stalling the UI thread; it is refused below anyway.
    int error = 0;
    int fd = scope.open_within(canonical.value(), O_RDONLY | O_NONBLOCK, error);
    if (fd < 0) {
        if (error == EXDEV)
            return refuse(403, path, "outside the admitted folders");
        return refuse(status_for_errno(error), path, std::strerror(error));
    }
    // Owns the descriptor from here on, so every later return closes it unless it is moved into
    // the response.
    FileHandle file(fd);
    struct stat info {};
    // Asks the open descriptor, not the path, so type and size describe the very file that will be
    // sent, even if the name is replaced meanwhile.
    if (::fstat(fd, &info) != 0) {
        int error = errno;
        return refuse(500, path, std::strerror(error));
    }
    if (!S_ISREG(info.st_mode))
        return refuse(S_ISDIR(info.st_mode) ? 404 : 403, path, "not a regular file");

    auto size = static_cast<std::uint64_t>(info.st_size);
    std::string type = content_type_for(path);
    // A picture far larger than any a document shows would take the page's memory and time
    // to decode; it shows as a broken picture instead. Documents themselves (PDF, HWP) are not
    // pictures and keep their own bounds.
    if (type.rfind("image/", 0) == 0 && size > MAX_IMAGE_BYTES)
        return refuse(413, path,
                      "picture of " + std::to_string(size / (1024 * 1024)) + " MB is over the " +
                          std::to_string(MAX_IMAGE_BYTES / (1024 * 1024)) + " MB limit");

    // A small file can declare a picture of billions of pixels, which the web view would try to
    // hold decoded; such a picture shows broken too.
    if (type.rfind("image/", 0) == 0 && type != "image/svg+xml") {
        std::string head(std::min<std::uint64_t>(size, IMAGE_HEAD_BYTES), '\0');
        // pread leaves the descriptor's position alone. A failed read ends as an empty head, and a
        // short one is trimmed to the bytes that arrived.
        ssize_t got = head.empty() ? 0 : ::pread(fd, head.data(), head.size(), 0);
        head.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        if (auto declared = declared_image_size(head)) {
            // Widened before multiplying: 65536 × 65536 would wrap to 0 in 32 bits and pass the
            // limit.
            auto pixels = std::uint64_t{declared->width} * declared->height;
            if (pixels > MAX_IMAGE_PIXELS)
                return refuse(413, path,
                              "picture of " + std::to_string(declared->width) + "×" +
                                  std::to_string(declared->height) + " pixels is over the " +
                                  std::to_string(MAX_IMAGE_PIXELS / 1000000) + " megapixel limit");
        }
    }

    AssetResponse response;
    response.content_type = std::move(type);
    add_shared_headers(response);
    response.headers.emplace_back("Accept-Ranges", "bytes");
    RangeDecision range = decide_range(range_header, size);
    switch (range.kind) {
    case RangeDecision::Kind::Whole:
        response.status = 200;
        response.length = size;
        break;
    case RangeDecision::Kind::Partial:
        response.status = 206;
        response.offset = range.offset;
        response.length = range.length;
        // The last position is inclusive: offset 900 and length 100 of 1000 bytes give "bytes
        // 900-999/1000".
        response.headers.emplace_back("Content-Range",
                                      "bytes " + std::to_string(range.offset) + "-" +
                                          std::to_string(range.offset + range.length - 1) + "/" +
                                          std::to_string(size));
        break;
    case RangeDecision::Kind::Unsatisfiable:
        response.status = 416;
        // Tells the client the real size so it can ask again. This answer returns without a file,
        // and its length stays 0.
        response.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
        spdlog::error("asset request refused (416): {}: range {} outside {} bytes", path,
                      range_header.value_or(""), size);
        return response;
    }
    response.headers.emplace_back("Content-Length", std::to_string(response.length));
    response.file = std::move(file);
    return response;
}

} // namespace lumadoc::host
