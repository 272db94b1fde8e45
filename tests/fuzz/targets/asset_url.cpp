// The local-file scheme's decision: URL path -> percent-decoding -> native path -> canonical
// path -> scope check -> open beneath the admitting folder, and the range header. The scope is a
// scratch folder made once per process: an admitted document folder (with a subfolder and links
// that lead in and out of it) and one admitted picture file beside it.
// Input: the URL path, optionally followed by a line break and the Range header's value. A path
// that does not begin with "/" is taken relative to the scratch folder (its URL is the scratch
// folder's, then the input), so that the seeds need not know where the folder is.
//
// Property: whatever the path, an answer that serves a file serves one inside the admitted
// folder, or the admitted picture itself, and a range that lies within the file.

#include <spdlog/spdlog.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <sys/stat.h>

#include "fuzz_support.hpp"
#include "host/app/asset_scope.hpp"
#include "host/app/asset_server.hpp"

using namespace lumadoc;
namespace fs = std::filesystem;

namespace {

struct Scratch {
    std::string root;
    std::string docs;
    std::string picture;
    host::AssetScope scope;
};

void write(const fs::path& path, std::string_view text) {
    std::ofstream(path, std::ios::binary) << text;
}

Scratch& scratch() {
    static Scratch* s = [] {
        spdlog::set_level(spdlog::level::off); // refusals are logged at error level
        auto* made = new Scratch;
        std::string pattern = (fs::temp_directory_path() / "lumadoc-fuzz-asset-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            fuzz::fail("cannot make the scratch folder");
        }
        fs::path root = fs::canonical(pattern);
        fs::create_directories(root / "docs" / "sub");
        fs::create_directories(root / "secret");
        write(root / "docs" / "a.md", "# a\n");
        write(root / "docs" / "sub" / "b.png", "\x89PNG\r\n\x1a\n");
        write(root / "docs" / "한글 문서.hwp", "HWP");
        write(root / "secret" / "key.txt", "secret");
        write(root / "outside.png", "\x89PNG\r\n\x1a\n0123456789");
        write(root / "outside.txt", "not admitted");
        std::error_code ec;
        fs::create_symlink(root / "secret", root / "docs" / "to-secret", ec);
        fs::create_symlink("../outside.txt", root / "docs" / "to-outside.txt", ec);
        fs::create_symlink("sub/b.png", root / "docs" / "to-b.png", ec);
        fs::create_symlink("/etc", root / "docs" / "to-etc", ec);
        ::mkfifo((root / "docs" / "fifo").c_str(), 0600);
        made->root = root.string();
        made->docs = (root / "docs").string();
        made->picture = (root / "outside.png").string();
        if (!made->scope.admit_document_folder(made->docs + "/a.md") ||
            !made->scope.admit_image_file(made->picture)) {
            fuzz::fail("cannot admit the scratch folder");
        }
        std::atexit([] { fs::remove_all(scratch().root); });
        return made;
    }();
    return *s;
}

std::optional<std::string> descriptor_path(int fd) {
    std::error_code ec;
    auto target = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
    if (ec) {
        return std::nullopt;
    }
    return target.string();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Scratch& s = scratch();
    std::string_view input = fuzz::as_text({data, size});
    size_t newline = input.find('\n');
    std::string url_path(input.substr(0, newline));
    if (url_path.empty() || url_path.front() != '/') {
        url_path = "/" + s.root + "/" + url_path;
    }
    std::optional<std::string_view> range;
    if (newline != std::string_view::npos) {
        range = input.substr(newline + 1);
    }

    host::AssetResponse response = host::serve_asset(s.scope, url_path, range);
    if (response.status == 200 || response.status == 206) {
        fuzz::check(response.file.get() >= 0, "a file is served without a descriptor");
        auto opened = descriptor_path(response.file.get());
        fuzz::check(opened.has_value(), "the served descriptor names nothing");
        fuzz::check(host::path_is_within(*opened, s.docs) || *opened == s.picture,
                    "a file outside the scope is served");
        struct stat info {};
        fuzz::check(::fstat(response.file.get(), &info) == 0 && S_ISREG(info.st_mode),
                    "something other than a regular file is served");
        auto file_size = static_cast<uint64_t>(info.st_size);
        fuzz::check(response.offset <= file_size && response.length <= file_size - response.offset,
                    "the served range lies outside the file");
    } else {
        fuzz::check(response.file.get() < 0, "a refusal keeps a file open");
    }

    // The range rule on its own, over sizes the scratch files cannot have.
    for (uint64_t file_size : {uint64_t{0}, uint64_t{1}, uint64_t{1} << 40, ~uint64_t{0}}) {
        auto decision = host::decide_range(range, file_size);
        if (decision.kind == host::RangeDecision::Kind::Partial) {
            fuzz::check(decision.length > 0 && decision.offset < file_size &&
                            decision.length <= file_size - decision.offset,
                        "a partial range outside the file");
        }
    }
    auto decoded = host::percent_decode(url_path);
    if (decoded) {
        fuzz::check(decoded.value().size() <= url_path.size(), "decoding made a path longer");
    }
    return 0;
}
