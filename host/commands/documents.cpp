/*
 * Opens documents for the page and ties each to its saved scroll offset. A Markdown file is read
 * and decoded first, its text decides whether scrolling is tracked, then its folder is admitted
 * and the scroll store switches to it. Loading is kept apart from that switch, so it can run
 * without the shared scroll state. Binary documents skip the loading and go straight to admission.
 * The first step that fails ends the open with its error text.
 */
#include "host/commands/documents.hpp"

#include "host/commands/text_decoding.hpp"
#include "host/common/file_io.hpp"
#include "host/common/host_logger.hpp"
#include "host/common/paths.hpp"
#include "host/common/text.hpp"

#include <algorithm>

namespace lumadoc::host {

namespace {

constexpr std::size_t TRACKED_MIN_BYTES = 512;
constexpr std::size_t TRACKED_MIN_LINES = 50;

} // namespace

std::size_t count_lines(std::string_view text) {
    auto breaks = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    // "a\nb" has one break and an open last line, so 2; "a\n" gives 1 and an empty text 0.
    bool open_last_line = !text.empty() && text.back() != '\n';
    return breaks + (open_last_line ? 1 : 0);
}

Tracking tracking_for_text(std::string_view text) {
    // A single line of 511 bytes stays untracked, while 511 bytes holding 50 line feeds are
    // tracked.
    if (text.size() >= TRACKED_MIN_BYTES)
        return Tracking::On;
    return count_lines(text) >= TRACKED_MIN_LINES ? Tracking::On : Tracking::Off;
}

std::string asset_scope_error(std::string_view description) {
    return "asset scope 등록 실패: " + std::string(description);
}

std::string path_error(std::string_view path, std::string_view reason) {
    return shorten_for_message(path) + ": " + std::string(reason);
}

Result<DecodedText> load_markdown_text(const std::string& path) {
    Result<std::string> bytes = read_file(path, MAX_MARKDOWN_BYTES);
    if (!bytes)
        return make_error(path_error(path, bytes.error()));
    DecodedText decoded = decode_text(std::move(bytes).value());
    if (decoded.encoding != TextEncoding::Utf8)
        host_logger()->info("{}: {} 로 읽음", path, encoding_label(decoded.encoding));
    return decoded;
}

Result<std::uint32_t> begin_markdown(const std::string& path, Tracking tracking,
                                     const FolderAdmission& admit, ScrollState& scroll) {
    // Admission has to come first: begin_document replaces the current document and cannot be
    // undone when the folder is refused.
    Result<void> admitted = admit(path);
    if (!admitted)
        return make_error(asset_scope_error(admitted.error()));
    return scroll.begin_document(scroll_key(path), tracking);
}

Result<Document> read_markdown(const std::string& path, const FolderAdmission& admit,
                               ScrollState& scroll) {
    Result<DecodedText> decoded = load_markdown_text(path);
    if (!decoded)
        return make_error(decoded.error());
    std::string text = std::move(decoded.value().text);
    // The tracking is judged on the decoded text, not on the file's bytes, and before the text is
    // moved into the result.
    Result<std::uint32_t> offset = begin_markdown(path, tracking_for_text(text), admit, scroll);
    if (!offset)
        return make_error(offset.error());
    PathParts parts = split_document_path(path);
    return Document{std::move(text), std::move(parts.dir), std::move(parts.name), offset.value()};
}

Result<std::uint32_t> open_binary(const std::string& path, const FolderAdmission& admit,
                                  ScrollState& scroll) {
    Result<void> admitted = admit(path);
    if (!admitted)
        return make_error(asset_scope_error(admitted.error()));
    return scroll.begin_document(scroll_key(path), Tracking::On);
}

} // namespace lumadoc::host
