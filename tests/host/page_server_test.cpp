/*
 * Runs the page server and the content-type lookup against small in-memory file tables and
 * compares the answers with tables of expected values. Texts are Brotli-compressed into an
 * embedded-file table, a span of that table goes to a server together with a policy string, and
 * serve() maps a request to a path, a decompressed body and headers. The table keeps pointers into
 * its own buffers and the span views its vector, so a test adds all its files before taking the
 * span and keeps the table alive as long as the server.
 */
#include "host/app/content_type.hpp"
#include "host/app/page_server.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <deque>

namespace lumadoc::host {
namespace {

// Builds an embedded file table the way the build does, from plain texts.
class Files {
public:
    void add(const char* path, const std::string& text) {
        // The encoder writes into a buffer sized for its worst case, so incompressible text fits
        // too. The buffer keeps that capacity, and just the first `size` bytes of it are
        // meaningful afterwards.
        auto& packed = m_buffers.emplace_back(BrotliEncoderMaxCompressedSize(text.size()) + 16);
        // In and out: the encoder reads the capacity here and overwrites it with the compressed
        // length.
        size_t size = packed.size();
        EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                                          text.size(),
                                          reinterpret_cast<const uint8_t*>(text.data()), &size,
                                          packed.data()));
        // Both lengths are recorded, compressed first and original second.
        m_files.push_back({path, packed.data(), size, text.size()});
    }
    // A later add() can reallocate m_files and leave an earlier span dangling.
    std::span<const EmbeddedFile> span() const { return m_files; }

private:
    // A deque does not move its elements when it grows at the back, so the data pointers held in
    // m_files stay valid.
    std::deque<std::vector<uint8_t>> m_buffers;
    std::vector<EmbeddedFile> m_files;
};

TEST(ContentType, DerivedFromTheFileName) {
    // The text after the last dot of the last path component decides, in any letter case. A dot in
    // a folder name ("/dir.d/file") or at the very end ("/trailing.") counts as no extension and
    // gives the generic binary type.
    const std::pair<const char*, const char*> cases[] = {
        {"/index.html", "text/html"},
        {"/style.css", "text/css"},
        {"/app.js", "text/javascript"},
        {"/vendor/engine.wasm", "application/wasm"},
        {"/favicon.ico", "image/vnd.microsoft.icon"},
        {"/img/A.PNG", "image/png"},
        {"photo.JpEg", "image/jpeg"},
        {"/docs/report.pdf", "application/pdf"},
        {"/docs/a.hwpx", "application/hwp+zip"},
        {"/docs/a.svg", "image/svg+xml"},
        {"/no-extension", "application/octet-stream"},
        {"/trailing.", "application/octet-stream"},
        {"/dir.d/file", "application/octet-stream"},
    };
    for (const auto& [name, type] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(content_type_for(name), type);
    }
}

TEST(PageServer, FallsBackInOrderThenToTheRootIndex) {
    Files files;
    files.add("/index.html", "root");
    files.add("/about.html", "about");
    files.add("/pdf/index.html", "pdf index");
    files.add("/pdf/viewer.html", "viewer");
    files.add("/app.js", "js");
    PageServer server(files.span(), "policy");
    // An exact path wins, then the path plus ".html", then index.html inside the folder, and
    // finally the root index, so an unknown path still succeeds. Percent escapes are decoded
    // before the lookup: %61 is "a", which turns "/%61pp.js" into "/app.js".
    const std::pair<const char*, const char*> cases[] = {
        {"/index.html", "/index.html"},
        {"/app.js", "/app.js"},
        {"/about", "/about.html"},
        {"/pdf", "/pdf/index.html"},
        {"/pdf/", "/pdf/index.html"},
        {"/pdf/viewer", "/pdf/viewer.html"},
        {"/", "/index.html"},
        {"", "/index.html"},
        {"/no/such/file", "/index.html"},
        {"/docs/readme.md", "/index.html"},
        {"/%61pp.js", "/app.js"},
    };
    for (const auto& [request, answered] : cases) {
        SCOPED_TRACE(request);
        auto response = server.serve(request);
        ASSERT_TRUE(response.ok());
        EXPECT_EQ(response.value().path, answered);
    }
}

TEST(PageServer, SendsDecompressedBodyTypeAndPolicyOnHtmlOnly) {
    Files files;
    // A long run of one letter compresses to a small fraction of its size, so the body comparison
    // shows that the full original length is restored.
    std::string big(100000, 'x');
    files.add("/index.html", "<!doctype html>" + big);
    files.add("/style.css", "body{}");
    PageServer server(files.span(), "default-src 'self'");

    auto html = server.serve("/index.html");
    ASSERT_TRUE(html.ok());
    EXPECT_EQ(html.value().body, "<!doctype html>" + big);
    EXPECT_EQ(html.value().content_type, "text/html");
    using Header = std::pair<std::string, std::string>;
    EXPECT_EQ(html.value().headers,
              (std::vector<Header>{{"Content-Type", "text/html"},
                                   {"Content-Security-Policy", "default-src 'self'"}}));

    auto css = server.serve("/style.css");
    ASSERT_TRUE(css.ok());
    EXPECT_EQ(css.value().headers, (std::vector<Header>{{"Content-Type", "text/css"}}));
}

TEST(PageServer, FailsCleanlyWithoutAnIndexOrWithDamagedData) {
    Files files;
    files.add("/app.js", "js");
    PageServer server(files.span(), "p");
    // The last fallback has nothing to return when the table lacks "/index.html", which makes this
    // an error rather than an empty page.
    EXPECT_FALSE(server.serve("/missing").ok());

    const unsigned char junk[] = {0xde, 0xad, 0xbe, 0xef};
    // The path matches exactly, so the failure has to come from unpacking the four bytes and not
    // from the lookup.
    EmbeddedFile damaged{"/index.html", junk, sizeof junk, 10};
    PageServer broken(std::span<const EmbeddedFile>(&damaged, 1), "p");
    EXPECT_FALSE(broken.serve("/index.html").ok());
}

} // namespace
} // namespace lumadoc::host
