#pragma once

#include "host/commands/scroll_store.hpp"
#include "host/commands/text_decoding.hpp"
#include "host/common/result.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace lumadoc::host {

// The reply of read_markdown.
struct Document {
    std::string content; // the decoded text, without a byte-order mark
    std::string dir;     // the document's folder by the platform's path rules
    std::string name;    // the last path component
    std::uint32_t scroll = 0;
};

// Admits the folder of a document path to the local-file scope; the error is the scope's own
// description of the failure.
using FolderAdmission = std::function<Result<void>(std::string_view document_path)>;

// Lines as a reader counts them: every line feed ends one (CR LF is one break), and a last piece
// after the final line feed counts only when it is not empty.
std::size_t count_lines(std::string_view text);

// Markdown documents are tracked from 512 UTF-8 bytes or 50 lines on. Lines are counted only for
// shorter texts, so this never scans more than 511 bytes.
Tracking tracking_for_text(std::string_view text);

// The reply text for a failed admission: "asset scope 등록 실패: {}".
std::string asset_scope_error(std::string_view description);

// Far above any real document; bounds what one open holds in memory (the bytes, the text and the
// reply) to a small multiple of this.
inline constexpr std::size_t MAX_MARKDOWN_BYTES = 256 * 1024 * 1024;

// "{path}: {reason}", with a very long path shortened.
std::string path_error(std::string_view path, std::string_view reason);

// Reads and decodes a Markdown document of at most MAX_MARKDOWN_BYTES. Touches no host state, so
// it may run on any thread. Errors are "{path}: {reason}".
Result<DecodedText> load_markdown_text(const std::string& path);

// Admits the folder of a document whose text was loaded and makes it the scroll store's current
// document; gives the saved offset. A failure leaves the current document as it was.
Result<std::uint32_t> begin_markdown(const std::string& path, Tracking tracking,
                                     const FolderAdmission& admit, ScrollState& scroll);

// Reads and decodes a Markdown document, admits its folder and makes it the scroll store's current
// document. A failure leaves the store's current document as it was. Errors are the texts shown
// to the user: "{path}: {reason}" or the admission error.
Result<Document> read_markdown(const std::string& path, const FolderAdmission& admit,
                               ScrollState& scroll);

// Admits the folder of a PDF or HWP document, which the page loads itself, and makes it the
// current document, always tracked. Gives the saved offset. The file is neither read nor checked.
Result<std::uint32_t> open_binary(const std::string& path, const FolderAdmission& admit,
                                  ScrollState& scroll);

} // namespace lumadoc::host
