// The stored first-page preview. HWP 5 keeps it in the compound file's `PrvImage` stream (GIF, PNG,
// in theory BMP) and `PrvText` (UTF-16LE, no BOM); HWPX in `Preview/PrvImage.png` (normally PNG,
// sometimes a JPEG under that name) and `Preview/PrvText.txt` (UTF-8). Neither is compressed by the
// document's own flags; both are small (a few kilobytes), and the container readers bound their
// size.

#include "container/compound_file.hpp"
#include "container/zip_archive.hpp"
#include "lumadoc/engine/engine.hpp"
#include "model/unicode.hpp"

namespace lumadoc::engine {

namespace {

bool begins_with(const std::vector<uint8_t>& bytes, std::initializer_list<uint8_t> magic) {
    if (bytes.size() < magic.size()) {
        return false;
    }
    size_t i = 0;
    for (uint8_t b : magic) {
        if (bytes[i++] != b) {
            return false;
        }
    }
    return true;
}

// The format by its first bytes: the HWPX entry's name says PNG even when it holds a JPEG.
std::string image_format_of(const std::vector<uint8_t>& bytes) {
    if (begins_with(bytes, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})) {
        return "png";
    }
    if (begins_with(bytes, {'G', 'I', 'F', '8'})) {
        return "gif";
    }
    if (begins_with(bytes, {0xFF, 0xD8, 0xFF})) {
        return "jpeg";
    }
    if (begins_with(bytes, {'B', 'M'})) {
        return "bmp";
    }
    return "";
}

void strip_utf8_bom(std::string& text) {
    if (text.size() >= 3 && static_cast<uint8_t>(text[0]) == 0xEF &&
        static_cast<uint8_t>(text[1]) == 0xBB && static_cast<uint8_t>(text[2]) == 0xBF) {
        text.erase(0, 3);
    }
}

} // namespace

Result<Preview> read_preview(std::span<const uint8_t> bytes) {
    Preview preview;
    switch (detect_format(bytes)) {
    case DetectedFormat::Hwp5: {
        auto file = CompoundFile::open(bytes);
        if (!file) {
            return file.error();
        }
        if (file->has_stream("PrvImage")) {
            auto image = file->read_stream("PrvImage");
            if (!image) {
                return image.error();
            }
            preview.image = std::move(image).value();
        }
        if (file->has_stream("PrvText")) {
            auto text = file->read_stream("PrvText");
            if (!text) {
                return text.error();
            }
            preview.text = utf16le_bytes_to_utf8(text.value());
            preview.has_text = true;
        }
        break;
    }
    case DetectedFormat::Hwpx: {
        auto zip = ZipArchive::open(bytes);
        if (!zip) {
            return zip.error();
        }
        if (zip->find("Preview/PrvImage.png") != nullptr) {
            auto image = zip->read("Preview/PrvImage.png");
            if (!image) {
                return image.error();
            }
            preview.image = std::move(image).value();
        }
        if (zip->find("Preview/PrvText.txt") != nullptr) {
            auto text = zip->read("Preview/PrvText.txt");
            if (!text) {
                return text.error();
            }
            preview.text.assign(text->begin(), text->end());
            strip_utf8_bom(preview.text);
            preview.has_text = true;
        }
        break;
    }
    default:
        return Error{ErrorKind::NotHwp, user_message(ErrorKind::NotHwp)};
    }
    preview.image_format = image_format_of(preview.image);
    return preview;
}

} // namespace lumadoc::engine
