// lumadoc-hwp: the HWP engine on the command line.
//   info FILE         format, version, flags, sections and page count as JSON
//   text FILE         body text in reading order
//   svg FILE OUTDIR   one SVG file per page (page-001.svg, ...)
//   preview FILE OUTDIR
//                     the stored first-page preview: STEM.prvimage.EXT (as stored: png, gif, bmp or
//                     jpeg) and STEM.prvtext.txt (UTF-8), for whichever the file carries
// Errors go to stderr with a non-zero exit status.

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lumadoc/engine/engine.hpp"
#include "lumadoc/engine/pages.hpp"
#include "pango_measurer.hpp"

namespace {

namespace fs = std::filesystem;
using namespace lumadoc::engine;

// Returns 2, so a wrong command line can be told from a failed operation, which exits with 1.
int usage() {
    std::fputs("usage: lumadoc-hwp info FILE\n"
               "       lumadoc-hwp text FILE\n"
               "       lumadoc-hwp svg FILE OUTDIR\n"
               "       lumadoc-hwp preview FILE OUTDIR\n",
               stderr);
    return 2;
}

// Replaces the contents of `out` with the whole file. An empty file counts as read and leaves
// `out` empty; whether it is a document is left to the engine.
bool read_file(const char* path, std::vector<uint8_t>& out) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
        std::fprintf(stderr, "lumadoc-hwp: %s: not a readable file\n", path);
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    out.assign(std::istreambuf_iterator<char>(in), {});
    // The stream constructor does not throw: a failed open sets failbit without eofbit, and this
    // test is where it gets reported.
    if (!in.good() && !in.eof()) {
        std::fprintf(stderr, "lumadoc-hwp: %s: read failed\n", path);
        return false;
    }
    return true;
}

// Creates or truncates `path`. After a failed write, whatever reached the disk stays there.
bool write_file(const fs::path& path, std::string_view text) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "lumadoc-hwp: %s: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose stands before && so that the file is closed even after a short write. Its result
    // counts too, because buffered bytes may only be flushed, and fail, at this point.
    ok = std::fclose(f) == 0 && ok;
    if (!ok) {
        std::fprintf(stderr, "lumadoc-hwp: %s: write failed\n", path.c_str());
    }
    return ok;
}

// Compression and distribution come from the document's own fields, the other two from bits of the
// raw value: flags of 0x48 (72) report both scripts and history as true, 0x8 only scripts.
std::string json_flags(const Document& d) {
    std::string out = "{\"value\": " + std::to_string(d.flags);
    out += std::string(", \"compressed\": ") + (d.compressed ? "true" : "false");
    out += std::string(", \"distribution\": ") + (d.distribution ? "true" : "false");
    out += std::string(", \"scripts\": ") + ((d.flags & 0x8) ? "true" : "false");
    out += std::string(", \"history\": ") + ((d.flags & 0x40) ? "true" : "false");
    out += "}";
    return out;
}

bool make_folder(const fs::path& dir) {
    std::error_code ec;
    // The return value is false for a folder that already exists, so only `ec` tells a failure.
    fs::create_directories(dir, ec);
    if (ec) {
        std::fprintf(stderr, "lumadoc-hwp: %s: %s\n", dir.c_str(), ec.message().c_str());
        return false;
    }
    return true;
}

// Writes the image first, then the text, and stops at the first failure, so an image already
// written stays when the text fails. Each path goes to stderr once its file is complete.
int write_preview(const char* file, std::span<const uint8_t> bytes, const fs::path& dir) {
    auto preview = read_preview(bytes);
    if (!preview) {
        std::fprintf(stderr, "lumadoc-hwp: %s: %s\n", file, preview.error().message.c_str());
        return 1;
    }
    if (!make_folder(dir)) {
        return 1;
    }
    // The last extension and the folders are dropped: "in/report.hwp" with a png image gives
    // "report.prvimage.png" in the output folder.
    const std::string stem = fs::path(file).stem().string();
    int written = 0;
    if (!preview->image.empty()) {
        const std::string ext = preview->image_format.empty() ? "bin" : preview->image_format;
        const fs::path path = dir / (stem + ".prvimage." + ext);
        const std::string_view image(reinterpret_cast<const char*>(preview->image.data()),
                                     preview->image.size());
        if (!write_file(path, image)) {
            return 1;
        }
        std::fprintf(stderr, "%s\n", path.c_str());
        ++written;
    }
    // Goes by has_text and not by the length, so a stored but empty text still produces an empty
    // file and counts as written.
    if (preview->has_text) {
        const fs::path path = dir / (stem + ".prvtext.txt");
        if (!write_file(path, preview->text)) {
            return 1;
        }
        std::fprintf(stderr, "%s\n", path.c_str());
        ++written;
    }
    if (written == 0) {
        std::fprintf(stderr, "lumadoc-hwp: %s: the file stores no preview\n", file);
        return 1;
    }
    return 0;
}

// Checks the arguments before touching any file, then does only as much work as the command needs:
// preview skips opening the document, text skips layout, and info and svg both lay out the pages.
int run(int argc, char** argv) {
    if (argc < 3) {
        return usage();
    }
    std::string command = argv[1];
    const bool needs_folder = command == "svg" || command == "preview";
    // argc includes the program name: "svg FILE OUTDIR" makes 4, "info FILE" makes 3. An unknown
    // command with one argument passes here and is refused by the next test.
    if ((needs_folder && argc != 4) || (!needs_folder && argc != 3)) {
        return usage();
    }
    if (command != "info" && command != "text" && command != "svg" && command != "preview") {
        return usage();
    }
    std::vector<uint8_t> bytes;
    if (!read_file(argv[2], bytes)) {
        return 1;
    }
    if (command == "preview") {
        return write_preview(argv[2], bytes, argv[3]);
    }
    auto doc = open_document(bytes);
    if (!doc) {
        std::fprintf(stderr, "lumadoc-hwp: %s: %s\n", argv[2], doc.error().message.c_str());
        return 1;
    }
    if (command == "text") {
        std::string text = extract_text(doc.value());
        std::fwrite(text.data(), 1, text.size(), stdout);
        return 0;
    }

    lumadoc::tools::PangoMeasurer measurer;
    const Document& d = doc.value();
    // Version, format and section count are taken now, because the document is moved into the
    // layout below and `d` then refers to a moved-from object. The flags are read later through
    // paged.document().
    std::string version = std::to_string(d.version.major) + "." + std::to_string(d.version.minor) +
                          "." + std::to_string(d.version.build) + "." +
                          std::to_string(d.version.revision);
    const char* format = d.format == SourceFormat::Hwp5 ? "HWP" : "HWPX";
    size_t sections = d.sections.size();
    Document moved = std::move(doc).value();
    auto paged = PagedDocument::build(std::move(moved), measurer);
    // Layout reports failure through the returned object, so this must be asked before its pages
    // are used.
    if (paged.error()) {
        std::fprintf(stderr, "lumadoc-hwp: %s: %s\n", argv[2], paged.error()->message.c_str());
        return 1;
    }

    if (command == "info") {
        std::string out = "{\"format\": \"" + std::string(format) + "\", \"version\": \"" +
                          version + "\", \"flags\": " + json_flags(paged.document()) +
                          ", \"sections\": " + std::to_string(sections) +
                          ", \"pages\": " + std::to_string(paged.page_count()) + "}\n";
        std::fwrite(out.data(), 1, out.size(), stdout);
        return 0;
    }

    fs::path dir = argv[3];
    if (!make_folder(dir)) {
        return 1;
    }
    // Pages are drawn with the same measurer that laid them out. The first failed write ends the
    // loop and leaves the earlier pages in place.
    for (size_t i = 0; i < paged.page_count(); ++i) {
        char name[32];
        // Index 0 becomes page-001.svg. Three digits are a minimum, so page 1000 is page-1000.svg;
        // even a 20-digit number needs only 30 bytes with the terminator.
        std::snprintf(name, sizeof name, "page-%03zu.svg", i + 1);
        if (!write_file(dir / name, paged.render_svg(i, measurer))) {
            return 1;
        }
    }
    // Goes to stderr like the other messages, which leaves stdout to the output of text and info.
    std::fprintf(stderr, "%zu pages written to %s\n", paged.page_count(), dir.c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    return run(argc, argv);
}
