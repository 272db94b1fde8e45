#pragma once

#include "host/app/asset_scope.hpp"
#include "host/app/file_span_reader.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumadoc::host {

// The answer to a "bytes=" range header for a file of a known size.
struct RangeDecision {
    enum class Kind { Whole, Partial, Unsatisfiable };
    Kind kind = Kind::Whole;
    std::uint64_t offset = 0;
    std::uint64_t length = 0; // bytes to send; for Whole the file size
};

// Reads one "bytes=first-last", "bytes=first-" or "bytes=-suffix" range. A header that is absent,
// malformed, or asks for several ranges is ignored (the whole file is sent), as HTTP permits.
RangeDecision decide_range(std::optional<std::string_view> header, std::uint64_t size);

// Percent-decodes a URL path component. A malformed escape is an error naming it and its place,
// e.g. "malformed percent-escape \"%zz\" at byte 4".
Result<std::string> percent_decode(std::string_view text);

// Pictures larger than this are not served (413): ten times a very large photograph.
inline constexpr std::uint64_t MAX_IMAGE_BYTES = 256ull * 1024 * 1024;
// How much of a picture is read to find its declared size (JPEG metadata comes before it).
inline constexpr std::uint64_t IMAGE_HEAD_BYTES = 256ull * 1024;

struct AssetResponse {
    int status = 500;
    std::string content_type;
    std::vector<std::pair<std::string, std::string>> headers;
    FileHandle file;          // open on 200 and 206
    std::uint64_t offset = 0; // where the body starts in the file
    std::uint64_t length = 0; // body length
    std::string reason;       // why a request was refused, for the log

    // The body of a 200 or 206 answer, to be read piece by piece; leaves the answer without
    // its file.
    FileSpanReader take_body() { return FileSpanReader(std::move(file), offset, length); }
};

// Answers a request of the local-file scheme. `url_path` is the URL's path as requested
// ("/" followed by the percent-encoded native path). Refusals are logged at error level.
AssetResponse serve_asset(const AssetScope& scope, std::string_view url_path,
                          std::optional<std::string_view> range_header);

// A refusal in the form serve_asset gives, logged the same way.
AssetResponse refuse_asset(int status, std::string_view path, std::string reason);

// The origin the local-file answers are shared with.
inline constexpr std::string_view PAGE_ORIGIN = "lumadoc://localhost";

} // namespace lumadoc::host
