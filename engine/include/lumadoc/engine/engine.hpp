#pragma once

// Entry points of the HWP engine: open a document from its bytes (format found by content),
// and read its body text.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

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

// The first-page preview that the word processor stored in the file: the image as stored and the
// start of the body text. Either part may be missing (files written by libraries carry neither).
struct Preview {
    std::vector<uint8_t> image;
    std::string image_format; // "png", "gif", "bmp", "jpeg" by content; empty when unknown or none
    std::string text;         // UTF-8
    bool has_text = false;
};

// Refuses a file too large for the engine before its bytes are copied anywhere; open_document
// applies the same check.
Result<void> check_document_size(uint64_t size);

// Reads the stored preview of an HWP 5 or HWPX file without parsing the document.
Result<Preview> read_preview(std::span<const uint8_t> bytes);

// The Korean sentence for an error kind, used for refusals; damage appends its detail.
std::string user_message(ErrorKind kind);

// Body text in reading order, UTF-8: paragraphs end with '\n', table cells follow their table's
// anchor in cell order, each cell's paragraphs in turn. Headers, footers and notes are left out,
// as they are not part of the running text.
std::string extract_text(const Document& document);

} // namespace lumadoc::engine
