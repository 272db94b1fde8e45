/*
 * Recognizes a document by its leading bytes and hands it to the matching reader. open_document()
 * checks the size before any container is opened, then tries the compound file, the bare signature
 * and the ZIP package in turn. Errors from the containers and readers pass through
 * with_user_message(), which swaps their text for the wording by kind. detect_format() makes the
 * same distinctions without reading the document, and looks inside the container to tell HWP files
 * from others of the same wrapper.
 */
#include <cstring>

#include "container/compound_file.hpp"
#include "container/zip_archive.hpp"
#include "lumadoc/engine/engine.hpp"
#include "model/limits.hpp"
#include "records/hwp5_reader.hpp"
#include "records/hwpx_reader.hpp"

namespace lumadoc::engine {
namespace {

// Compared without the terminating NUL, hence the "sizeof - 1" at its uses: 17 bytes.
constexpr char HWP_SIGNATURE[] = "HWP Document File";

bool starts_with(std::span<const uint8_t> bytes, const char* text, size_t n) {
    return bytes.size() >= n && std::memcmp(bytes.data(), text, n) == 0;
}

Error with_user_message(Error e) {
    if (e.kind == ErrorKind::TooLarge) {
        return e; // worded for the reader already, with what was too large
    }
    std::string message = user_message(e.kind);
    // These two kinds keep the reader's own message in parentheses as detail; for the others it is
    // dropped.
    if (e.kind == ErrorKind::Damaged || e.kind == ErrorKind::UnsupportedVersion) {
        message += " (" + e.message + ")";
    }
    return Error{e.kind, message};
}

} // namespace

std::string user_message(ErrorKind kind) {
    switch (kind) {
    case ErrorKind::NotHwp:
        return "한글 문서(HWP, HWPX)가 아닙니다.";
    case ErrorKind::Hwp3:
        return "HWP 3.0 이하의 예전 형식 문서는 열 수 없습니다. 한글에서 HWP 5 형식으로 다시 "
               "저장해 주세요.";
    case ErrorKind::Password:
        return "암호가 걸린 문서는 열 수 없습니다. 한글에서 암호를 해제한 뒤 다시 열어 주세요.";
    case ErrorKind::Drm:
        return "DRM 또는 인증서로 보호된 문서는 열 수 없습니다.";
    case ErrorKind::UnsupportedVersion:
        return "지원하지 않는 버전의 한글 문서입니다.";
    case ErrorKind::TooLarge:
        return "문서가 너무 큽니다";
    // Leaves the switch for the return below it, which also answers for a value outside the enum.
    case ErrorKind::Damaged:
        break;
    }
    return "문서가 손상되어 열 수 없습니다.";
}

DetectedFormat detect_format(std::span<const uint8_t> bytes) {
    if (has_cfb_magic(bytes)) {
        auto file = CompoundFile::open(bytes);
        if (file && file->has_stream("FileHeader")) {
            return DetectedFormat::Hwp5;
        }
        // A container that opens but lacks the stream is some other compound file; one that fails
        // to open stays Unknown, not damaged.
        return file ? DetectedFormat::CompoundFileNotHwp : DetectedFormat::Unknown;
    }
    // HWP 3.x files begin with the same words as the HWP 5 signature, but without the
    // compound-file wrapper.
    if (starts_with(bytes, HWP_SIGNATURE, sizeof HWP_SIGNATURE - 1)) {
        return DetectedFormat::Hwp3;
    }
    if (has_zip_magic(bytes)) {
        auto zip = ZipArchive::open(bytes);
        if (zip && is_hwpx_package(zip.value())) {
            return DetectedFormat::Hwpx;
        }
        return zip ? DetectedFormat::ZipNotHwpx : DetectedFormat::Unknown;
    }
    return DetectedFormat::Unknown;
}

Result<void> check_document_size(uint64_t size) {
    if (size > MAX_DOCUMENT_BYTES) {
        return too_large("파일", size, MAX_DOCUMENT_BYTES, Measure::Bytes);
    }
    return {};
}

Result<Document> open_document(std::span<const uint8_t> bytes) {
    if (auto size = check_document_size(bytes.size()); !size) {
        return size.error();
    }
    if (has_cfb_magic(bytes)) {
        auto file = CompoundFile::open(bytes);
        if (!file) {
            return with_user_message(file.error());
        }
        // No check for "FileHeader" here, unlike detect_format(): a compound file of another kind
        // reaches the reader, and the user sees whatever error kind that returns.
        auto doc = read_hwp5(file.value());
        if (!doc) {
            return with_user_message(doc.error());
        }
        return doc;
    }
    if (starts_with(bytes, HWP_SIGNATURE, sizeof HWP_SIGNATURE - 1)) {
        return with_user_message(Error{ErrorKind::Hwp3, "HWP: version 3 or older"});
    }
    if (has_zip_magic(bytes)) {
        auto zip = ZipArchive::open(bytes);
        if (!zip) {
            return with_user_message(zip.error());
        }
        auto doc = read_hwpx(zip.value());
        if (!doc) {
            return with_user_message(doc.error());
        }
        return doc;
    }
    return with_user_message(Error{ErrorKind::NotHwp, "not a compound file or ZIP package"});
}

} // namespace lumadoc::engine
