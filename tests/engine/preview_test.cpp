// The stored first-page preview of HWP 5 and HWPX files, as stored: image bytes with the format
// found by content, and the preview text as UTF-8.

#include <gtest/gtest.h>

#include "byte_builder.hpp"
#include "lumadoc/engine/engine.hpp"

namespace lumadoc::engine {
namespace {

using test::Bytes;
using test::to_bytes;

// Just the eight signature bytes and the first chunk's length, with no chunk type or pixel data,
// so a result of "png" has to come from these opening bytes alone.
const Bytes PNG = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13};
const Bytes GIF = to_bytes("GIF89a\x01\x00\x01\x00");
const Bytes JPEG = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F'};

// Writes the low byte of each code unit first: 첫 is U+CCAB and becomes AB CC. No byte order mark,
// length or terminator is added.
Bytes utf16le(std::u16string_view text) {
    Bytes out;
    for (char16_t c : text) {
        out.push_back(static_cast<uint8_t>(c & 0xFF));
        out.push_back(static_cast<uint8_t>(c >> 8));
    }
    return out;
}

// A compound file with a FileHeader stream (enough to be taken for HWP 5) and the given streams.
Bytes hwp5_with(std::vector<std::pair<std::string, Bytes>> streams) {
    test::CfbBuilder builder;
    builder.stream("FileHeader", to_bytes("HWP Document File"));
    for (auto& [name, data] : streams) {
        builder.stream(name, data);
    }
    return builder.build().bytes;
}

Bytes hwpx_with(std::vector<test::ZipItem> items) {
    // This entry is what makes the archive count as HWPX. The refusal test below builds a ZIP
    // whose mimetype says application/zip instead and expects NotHwp.
    items.insert(items.begin(), {"mimetype", to_bytes("application/hwp+zip"), false});
    return test::build_zip(items);
}

TEST(Preview, ReadsTheStoredImageAndTextOfBothFormats) {
    struct Case {
        const char* name;
        Bytes file;
        Bytes image;
        const char* format;
        const char* text;
        bool has_text;
    };
    // A missing preview is a successful result with empty fields, not an error. The JPEG stored as
    // PrvImage.png must report "jpeg", so the entry name has no say in the format. The three bytes
    // EF BB BF before "text" are dropped. An unrecognised image keeps its bytes and gets an empty
    // format.
    const Case cases[] = {
        {"HWP 5 with a GIF and UTF-16 text",
         hwp5_with({{"PrvImage", GIF}, {"PrvText", utf16le(u"첫 페이지\r\n<1><2>\r\n")}}), GIF,
         "gif", "첫 페이지\r\n<1><2>\r\n", true},
        {"HWP 5 with a PNG and no text", hwp5_with({{"PrvImage", PNG}}), PNG, "png", "", false},
        {"HWP 5 written by a library: neither", hwp5_with({}), {}, "", "", false},
        {"HWPX with a PNG and UTF-8 text",
         hwpx_with({{"Preview/PrvImage.png", PNG, true},
                    {"Preview/PrvText.txt", to_bytes("본문"), true}}),
         PNG, "png", "본문", true},
        {"HWPX with a JPEG under the PNG name and a BOM",
         hwpx_with({{"Preview/PrvImage.png", JPEG, false},
                    {"Preview/PrvText.txt", to_bytes("\xEF\xBB\xBFtext"), false}}),
         JPEG, "jpeg", "text", true},
        {"HWPX with an image of unknown kind",
         hwpx_with({{"Preview/PrvImage.png", to_bytes("not an image"), false}}),
         to_bytes("not an image"), "", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto preview = read_preview(c.file);
        // Fatal, because the checks below dereference the result. The streamed error is evaluated
        // only when the assertion fails, so error() is not called on a success.
        ASSERT_TRUE(preview.ok()) << preview.error().message;
        EXPECT_EQ(preview->image, c.image);
        EXPECT_EQ(preview->image_format, c.format);
        EXPECT_EQ(preview->text, c.text);
        EXPECT_EQ(preview->has_text, c.has_text);
    }
}

// Three ways to miss: no container at all, a compound file without a FileHeader stream, and a ZIP
// with another mimetype. Each must give the same error kind.
TEST(Preview, RefusesWhatIsNotAnHwpFile) {
    const Bytes cases[] = {
        to_bytes("plain text"),
        test::CfbBuilder().stream("Other", to_bytes("x")).build().bytes,
        test::build_zip({{"mimetype", to_bytes("application/zip"), false}}),
    };
    for (const auto& bytes : cases) {
        auto preview = read_preview(bytes);
        ASSERT_FALSE(preview.ok());
        EXPECT_EQ(preview.error().kind, ErrorKind::NotHwp);
    }
}

} // namespace
} // namespace lumadoc::engine
