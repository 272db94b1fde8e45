#pragma once

// Entry points of the HWP engine: open a document from its bytes (format found by content),
// and read its body text.

#include <cstdint>
#include <span>
#include <string>

#include "lumadoc/engine/document.hpp"
#include "lumadoc/engine/result.hpp"

namespace lumadoc::engine {

enum class DetectedFormat {
    Hwp5,
    Hwpx,
    Hwp3,
    CompoundFileNotHwp,
    ZipNotHwpx,
    Unknown,
};

// Cheap sniffing by content; the extension is never consulted.
DetectedFormat detect_format(std::span<const uint8_t> bytes);

// Parses an HWP 5 or HWPX document. Refusals and damage come back as an Error whose message is
// the Korean sentence the viewer shows as is.
Result<Document> open_document(std::span<const uint8_t> bytes);

// The Korean sentence for an error kind, used for refusals; damage appends its detail.
std::string user_message(ErrorKind kind);

// Body text in reading order, UTF-8: paragraphs end with '\n', table cells follow their table's
// anchor in cell order, each cell's paragraphs in turn. Headers, footers and notes are left out,
// as they are not part of the running text.
std::string extract_text(const Document& document);

} // namespace lumadoc::engine
