// Writes the binary seeds of the fuzz targets. Synthesised ones, made by the tests' builders, go
// into the committed corpus:
//   build-fuzz/fuzz/fuzz_make_seeds tests/fuzz/corpus
// With the shared sample documents, it also writes their parts (streams inflated, pictures and
// previews left out); those stay outside the repository, and scripts/fuzz makes them for each run:
//   build-fuzz/fuzz/fuzz_make_seeds build-fuzz/seeds ../shared/fixtures/hwp
// The text seeds (JSON, URL paths, messages) are kept in the corpus as written by hand. Seeds are
// named seed-<what>; regression inputs that a run found are named regress-<what they caught>.

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "container/compound_file.hpp"
#include "container/inflate.hpp"
#include "container/zip_archive.hpp"
#include "distribution_builder.hpp"
#include "fuzz_support.hpp"
#include "hwp5_test_builder.hpp"
#include "records/distribution.hpp"
#include "records/file_header.hpp"

#include <openssl/evp.h>

namespace {

namespace fs = std::filesystem;
using namespace lumadoc;
using engine::test::Bytes;

// Builds starting inputs for the fuzz targets and writes each one under the corpus directory, in a
// folder named after its target. One group is made in memory from small hand-written documents;
// the other is cut out of sample documents on disk and is written only when a fixtures directory
// is given. Both groups shape their bytes to what the receiving target reads first: a selector
// byte, a pack of named parts, or a whole file. The two paths here are shared by the helpers, so
// main sets each before the group that needs it runs.
fs::path g_fixtures;
fs::path g_corpus;

Bytes read_file(const fs::path& path) {
    // A path that cannot be opened yields empty bytes here, not an error; the part readers below
    // then stop when the container does not open.
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The "seed-" prefix is added here, so callers pass the bare name: target "inflate" with name
// "stored" becomes inflate/seed-stored under the corpus directory.
void write_seed(const std::string& target, const std::string& name, const Bytes& bytes) {
    // An output stream does not create missing directories, so this has to come first; on a
    // directory that already exists it does nothing.
    fs::create_directories(g_corpus / target);
    // Opening for output truncates, so a second run replaces a seed of the same name. The
    // temporary stream is flushed and closed at the end of this statement.
    std::ofstream(g_corpus / target / ("seed-" + name), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    std::printf("%-16s seed-%-40s %8zu bytes\n", target.c_str(), name.c_str(), bytes.size());
}

// Puts a target's leading control byte before its payload: the limit choice for inflate, the
// stream kind for hwp5_records.
Bytes with_prefix(uint8_t first, const Bytes& rest) {
    // Braces make a vector holding the one value; parentheses would make a vector of that many
    // zero bytes, so 3 would give three zeros.
    Bytes out{first};
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

// The streams of an HWP 5 document that the reader needs, inflated; FileHeader says so.
std::vector<fuzz::Part> hwp5_parts(const std::string& fixture) {
    Bytes bytes = read_file(g_fixtures / fixture);
    auto file = engine::CompoundFile::open(bytes);
    if (!file) {
        std::fprintf(stderr, "%s: %s\n", fixture.c_str(), file.error().message.c_str());
        std::exit(1);
    }
    Bytes header = file->read_stream("FileHeader").value();
    // Read before the bit is cleared below, because the loop still has to know whether the streams
    // on disk are deflated.
    bool compressed =
        engine::parse_file_header(header).value().flags & engine::header_flag::COMPRESSED;
    // Byte 36 is the low byte of the little-endian flags word, after the 32-byte signature and the
    // 4-byte version. With the bit cleared, a reader takes the inflated parts as they are instead
    // of inflating them a second time.
    header[36] &= static_cast<uint8_t>(~engine::header_flag::COMPRESSED);
    std::vector<fuzz::Part> parts{{"FileHeader", header}};
    for (const auto& entry : file->entries()) {
        // FileHeader is already in the list with its changed flag, and it is not deflated, so it
        // must not go through the loop. "Prv" has no slash because it stands for the start of
        // stream names, not for a storage. The summary name is searched anywhere in the path,
        // since such property streams carry a control character in front of it.
        if (entry.type != engine::CfbEntryType::Stream || entry.path == "FileHeader" ||
            entry.path.rfind("BinData/", 0) == 0 || entry.path.rfind("Prv", 0) == 0 ||
            entry.path.rfind("Scripts/", 0) == 0 || entry.path.rfind("DocOptions/", 0) == 0 ||
            entry.path.find("SummaryInformation") != std::string::npos) {
            continue;
        }
        Bytes data = file->read_entry(entry).value();
        // Inflates directly, with no decryption step, so this suits only documents whose remaining
        // streams are not encrypted.
        if (compressed) {
            data = engine::inflate_raw(data).value();
        }
        parts.push_back({entry.path, std::move(data)});
    }
    return parts;
}

// The parts of an HWPX package but its pictures and preview.
std::vector<fuzz::Part> hwpx_parts(const std::string& fixture) {
    Bytes bytes = read_file(g_fixtures / fixture);
    auto zip = engine::ZipArchive::open(bytes);
    if (!zip) {
        std::fprintf(stderr, "%s: %s\n", fixture.c_str(), zip.error().message.c_str());
        std::exit(1);
    }
    std::vector<fuzz::Part> parts;
    for (const auto& entry : zip->entries()) {
        if (entry.name.rfind("BinData/", 0) == 0 || entry.name.rfind("Preview/", 0) == 0) {
            continue;
        }
        // The entry's content, already inflated; the open_document target later wraps the parts
        // into a ZIP with stored entries.
        parts.push_back({entry.name, zip->read(entry).value()});
    }
    return parts;
}

// Does not return null: a missing part ends the program with status 1, so callers dereference the
// result at once. The pointer refers into the caller's vector and holds only while that vector
// lives unchanged.
const fuzz::Part* find_part(const std::vector<fuzz::Part>& parts, const std::string& name) {
    for (const auto& part : parts) {
        if (part.name == name) {
            return &part;
        }
    }
    std::fprintf(stderr, "no part %s\n", name.c_str());
    std::exit(1);
}

// A small HWPX package's parts: manifest, spine, header with the reference lists, one section
// with a paragraph, a table and a picture reference.
constexpr const char* NAMESPACES = " xmlns:hp=\"http://www.hancom.co.kr/hwpml/2011/paragraph\""
                                   " xmlns:hs=\"http://www.hancom.co.kr/hwpml/2011/section\""
                                   " xmlns:hh=\"http://www.hancom.co.kr/hwpml/2011/head\""
                                   " xmlns:hc=\"http://www.hancom.co.kr/hwpml/2011/core\"";

// The hrefs must equal the part names used in write_synthetic_seeds, and the spine's idrefs must
// equal the manifest ids. The id image1 is also what the picture in section_xml refers to.
std::string content_hpf() {
    return "<?xml version=\"1.0\"?><opf:package xmlns:opf=\"http://www.idpf.org/2007/opf/\">"
           "<opf:manifest><opf:item id=\"header\" href=\"Contents/header.xml\""
           " media-type=\"application/xml\"/><opf:item id=\"section0\""
           " href=\"Contents/section0.xml\" media-type=\"application/xml\"/>"
           "<opf:item id=\"image1\" href=\"BinData/image1.png\" media-type=\"image/png\"/>"
           "</opf:manifest><opf:spine><opf:itemref idref=\"header\"/>"
           "<opf:itemref idref=\"section0\"/></opf:spine></opf:package>";
}

// The ids here are the targets of the section's references: character shape 0, paragraph shape 0,
// style 0 and border fill 1. Renumbering one means changing section_xml as well.
std::string header_xml() {
    // NAMESPACES is a pointer, not a literal, so it cannot be joined by adjacency; starting from a
    // std::string makes the + valid.
    return std::string("<hh:head") + NAMESPACES +
           "><hh:refList><hh:fontfaces><hh:fontface lang=\"HANGUL\"><hh:font id=\"0\""
           " face=\"함초롬바탕\"/></hh:fontface><hh:fontface lang=\"LATIN\"><hh:font id=\"0\""
           " face=\"Arial\"/></hh:fontface></hh:fontfaces><hh:borderFills>"
           "<hh:borderFill id=\"1\"><hh:leftBorder type=\"SOLID\" width=\"0.4 mm\""
           " color=\"#FF0000\"/><hc:fillBrush><hc:winBrush faceColor=\"#AABBCC\"/>"
           "</hc:fillBrush></hh:borderFill></hh:borderFills><hh:charProperties>"
           "<hh:charPr id=\"0\" height=\"1000\" textColor=\"#000000\"><hh:fontRef hangul=\"0\""
           " latin=\"0\"/><hh:bold/><hh:underline type=\"BOTTOM\" shape=\"SOLID\""
           " color=\"#000000\"/></hh:charPr></hh:charProperties><hh:paraProperties>"
           "<hh:paraPr id=\"0\"><hh:align horizontal=\"JUSTIFY\"/><hh:margin><hc:left"
           " value=\"1500\" unit=\"HWPUNIT\"/></hh:margin><hh:lineSpacing type=\"PERCENT\""
           " value=\"160\"/></hh:paraPr></hh:paraProperties><hh:styles><hh:style id=\"0\""
           " type=\"PARA\" name=\"바탕글\" paraPrIDRef=\"0\" charPrIDRef=\"0\"/></hh:styles>"
           "</hh:refList></hh:head>";
}

// The sizes agree with each other, in units of 1/7200 inch. Page width less side margins is 59528
// - 8504 - 8504 = 42520, the line segment's horzsize. Two cells of 10000 make the table's 20000.
// Line height 1000 plus spacing 600 is 1600, the 160 percent line spacing set in header_xml.
std::string section_xml() {
    // The first text run holds a named entity, a hexadecimal character reference and Korean text,
    // so one seed reaches each of these decoding paths.
    return std::string("<hs:sec") + NAMESPACES +
           "><hp:p paraPrIDRef=\"0\" styleIDRef=\"0\"><hp:run charPrIDRef=\"0\"><hp:secPr>"
           "<hp:pagePr landscape=\"WIDELY\" width=\"59528\" height=\"84188\"><hp:margin"
           " header=\"4252\" footer=\"4252\" gutter=\"0\" left=\"8504\" right=\"8504\""
           " top=\"5668\" bottom=\"4252\"/></hp:pagePr></hp:secPr><hp:ctrl><hp:colPr"
           " type=\"NEWSPAPER\" colCount=\"2\" sameSz=\"1\" sameGap=\"850\"/></hp:ctrl>"
           "<hp:t>가나다 &amp; abc&#x41;</hp:t></hp:run></hp:p>"
           "<hp:p paraPrIDRef=\"0\"><hp:run charPrIDRef=\"0\"><hp:tbl rowCnt=\"1\" colCnt=\"2\""
           " borderFillIDRef=\"1\"><hp:sz width=\"20000\" height=\"3000\"/><hp:tr><hp:tc>"
           "<hp:subList><hp:p><hp:run><hp:t>셀1</hp:t></hp:run></hp:p></hp:subList><hp:cellAddr"
           " colAddr=\"0\" rowAddr=\"0\"/><hp:cellSpan colSpan=\"1\" rowSpan=\"1\"/><hp:cellSz"
           " width=\"10000\" height=\"3000\"/></hp:tc><hp:tc><hp:subList><hp:p><hp:run><hp:t>셀2"
           "</hp:t></hp:run></hp:p></hp:subList><hp:cellAddr colAddr=\"1\" rowAddr=\"0\"/>"
           "<hp:cellSpan colSpan=\"1\" rowSpan=\"1\"/><hp:cellSz width=\"10000\""
           " height=\"3000\"/></hp:tc></hp:tr></hp:tbl><hp:pic><hp:sz width=\"5000\""
           " height=\"5000\"/><hp:pos treatAsChar=\"1\"/><hc:img binaryItemIDRef=\"image1\"/>"
           "</hp:pic><hp:t>끝</hp:t></hp:run><hp:linesegarray><hp:lineseg textpos=\"0\""
           " vertpos=\"0\" vertsize=\"1000\" textheight=\"1000\" baseline=\"850\""
           " spacing=\"600\" horzpos=\"0\" horzsize=\"42520\" flags=\"393216\"/>"
           "</hp:linesegarray></hp:p></hs:sec>";
}

// Needs only g_corpus. Several inputs are built once and written for more than one target, such as
// the distribution stream and the deflated package, so a change to one of them changes each corpus
// that shares it.
void write_synthetic_seeds() {
    using namespace engine::test;
    Hwp5Parts plain_parts;
    plain_parts.flags = 0;
    // The header flags are 0, so the streams are read without inflating and a mutated byte lands
    // directly in the record data.
    write_seed("open_hwp5", "synthetic.parts",
               fuzz::pack_parts(fuzz::PACK_HWP5, {{"FileHeader", file_header(VERSION_5050, 0)},
                                                  {"DocInfo", plain_parts.doc_info},
                                                  {"BodyText/Section0", plain_parts.section}}));
    // A whole compound file without the pack mark, which the target passes on unchanged.
    write_seed("open_hwp5", "synthetic_compressed.hwp", build_hwp5(Hwp5Parts{}));
    // Deflated first and encrypted second, the reverse of the reader's order: decrypt, then
    // inflate.
    Bytes distributed =
        engine::test::distribution_view_text(zlib_deflate_raw(section_stream()), 0x1234567);
    write_seed("open_hwp5", "synthetic_distribution.parts",
               fuzz::pack_parts(
                   fuzz::PACK_HWP5,
                   {{"FileHeader", file_header(VERSION_5050, FLAG_COMPRESSED | FLAG_DISTRIBUTION)},
                    {"DocInfo", zlib_deflate_raw(doc_info_stream())},
                    {"ViewText/Section0", distributed},
                    {"BodyText/Section0", zlib_deflate_raw(section_stream())}}));

    // The picture is only the eight-byte PNG signature, enough for the manifest's reference to
    // find a part but with no image data behind it.
    std::vector<fuzz::Part> hwpx{
        {"mimetype", to_bytes("application/hwp+zip")},
        {"Contents/content.hpf", to_bytes(content_hpf())},
        {"Contents/header.xml", to_bytes(header_xml())},
        {"Contents/section0.xml", to_bytes(section_xml())},
        {"BinData/image1.png", Bytes{0x89, 'P', 'N', 'G', 13, 10, 26, 10}}};
    write_seed("open_hwpx", "synthetic.parts", fuzz::pack_parts(fuzz::PACK_HWPX, hwpx));
    std::vector<ZipItem> zipped;
    for (const auto& part : hwpx) {
        // The third field asks for deflate. The mimetype entry stays stored, as is customary for
        // packages of this kind, and the others are compressed.
        zipped.push_back({part.name, part.data, part.name != "mimetype"});
    }
    write_seed("open_hwpx", "synthetic_deflated.hwpx", build_zip(zipped));

    write_seed("cfb", "synthetic_hwp5.hwp", build_hwp5(Hwp5Parts{}));
    // Covers both storage paths: with the format's usual 4096-byte cutoff, the 5000-byte stream
    // belongs in ordinary sectors and the short ones in the mini stream.
    write_seed("cfb", "synthetic_big_stream",
               CfbBuilder()
                   .stream("FileHeader", file_header(VERSION_5050, 0))
                   .stream("Big/Stream", Bytes(5000, 0x5A))
                   .stream("Small", to_bytes("small"))
                   .build()
                   .bytes);
    // A compound-file header has room for 109 FAT sector numbers, so 111 leaves two that must be
    // listed in a separate DIFAT sector.
    write_seed("cfb", "synthetic_difat",
               CfbBuilder().stream("A", to_bytes("a")).min_fat_sectors(111).build().bytes);

    // Inflate: the first byte picks the output limit (3 is 1 MiB).
    Bytes text = to_bytes("The quick brown fox jumps over the lazy dog. 다람쥐 헌 쳇바퀴에 타고파. "
                          "The quick brown fox jumps over the lazy dog.");
    // Level 0 makes zlib emit stored blocks, without Huffman codes.
    write_seed("inflate", "stored", with_prefix(3, zlib_deflate_raw(text, 0)));
    write_seed("inflate", "fixed_huffman",
               with_prefix(3, zlib_deflate_raw(to_bytes("aaaaaaaaab"), 1)));
    write_seed("inflate", "dynamic_huffman", with_prefix(3, zlib_deflate_raw(text, 9)));
    // Selector 2 is the 4096-byte limit, and the data expands to 10000 bytes, so decoding runs
    // into the limit.
    write_seed("inflate", "limit_4096", with_prefix(2, zlib_deflate_raw(Bytes(10000, 'x'), 9)));

    write_seed("zip", "synthetic_stored_deflated", build_zip(zipped));

    // The same texts as in the package above, but bare, since the xml target parses its input with
    // no container around it.
    write_seed("xml", "content.hpf", to_bytes(content_hpf()));
    write_seed("xml", "header.xml", to_bytes(header_xml()));
    write_seed("xml", "section0.xml", to_bytes(section_xml()));

    write_seed("distribution", "synthetic_view_text", distributed);

    // Records: selector 0 a section, 1 a DocInfo stream.
    write_seed("hwp5_records", "synthetic_section", with_prefix(0, section_stream()));
    write_seed("hwp5_records", "synthetic_doc_info", with_prefix(1, doc_info_stream()));
}

// Requires g_fixtures to be set. Each stem names both the sample file and the seeds cut from it.
void write_fixture_seeds() {
    for (const char* name :
         {"hwp5_headerfooter", "hwp5_table_simple", "hwp5_equation_mac", "hwp5_multicolumns_layout",
          "hwp5_footnote_endnote", "hwp5_shape_rectangles"}) {
        auto parts = hwp5_parts(std::string(name) + ".hwp");
        write_seed("open_hwp5", std::string(name) + ".parts",
                   fuzz::pack_parts(fuzz::PACK_HWP5, parts));
        // The record target expects a stream that is already inflated, which hwp5_parts provides.
        write_seed("hwp5_records", std::string(name) + ".section0",
                   with_prefix(0, find_part(parts, "BodyText/Section0")->data));
        write_seed("hwp5_records", std::string(name) + ".doc_info",
                   with_prefix(1, find_part(parts, "DocInfo")->data));
    }
    // Kept whole rather than cut into parts, because hwp5_parts would hand the encrypted section
    // straight to inflate.
    write_seed("open_hwp5", "distribution_small.hwp",
               read_file(g_fixtures / "hwp5_distribution_small.hwp"));
    for (const char* name : {"hwpx_table_simple", "hwpx_headerfooter", "hwpx_multicolumn",
                             "hwpx_picture", "hwpx_five_sections_masterpages"}) {
        auto parts = hwpx_parts(std::string(name) + ".hwpx");
        write_seed("open_hwpx", std::string(name) + ".parts",
                   fuzz::pack_parts(fuzz::PACK_HWPX, parts));
        // Only the first section goes to the xml corpus, even for the sample with five.
        write_seed("xml", std::string(name) + ".section0.xml",
                   find_part(parts, "Contents/section0.xml")->data);
    }
    // Also kept whole: packed as parts, its entries would be rebuilt as stored ones and the file's
    // own compression would be lost.
    Bytes blank = read_file(g_fixtures / "hwpx_blank_mimetype_deflated.hwpx");
    write_seed("open_hwpx", "blank_mimetype_deflated.hwpx", blank);
    write_seed("zip", "blank_mimetype_deflated.hwpx", blank);
    write_seed("cfb", "headerfooter.hwp", read_file(g_fixtures / "hwp5_headerfooter.hwp"));
    write_seed("cfb", "password_12345.hwp", read_file(g_fixtures / "hwp5_password_12345.hwp"));
    auto distribution =
        engine::CompoundFile::open(read_file(g_fixtures / "hwp5_distribution_small.hwp"));
    // Written as read from the container, since the distribution target does the decrypting and
    // inflating itself.
    write_seed("distribution", "distribution_small.view_text",
               distribution.value().read_stream("ViewText/Section0").value());
}

} // namespace

int main(int argc, char** argv) {
    // The fixtures directory is optional; a wrong argument count returns 2, while a sample that
    // cannot be opened or lacks a needed part exits with 1.
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: fuzz_make_seeds CORPUS_DIR [FIXTURES_DIR]\n");
        return 2;
    }
    // Must precede the first write; with an empty path the seeds would land in the current
    // directory.
    g_corpus = argv[1];
    write_synthetic_seeds();
    if (argc == 3) {
        g_fixtures = argv[2];
        write_fixture_seeds();
    }
    return 0;
}
