#include "host/app/asset_scope.hpp"
#include "host/commands/command_handler.hpp"
#include "host/commands/scroll_store.hpp"
#include "host/commands/startup_file.hpp"
#include "host/common/json_text.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

using namespace lumadoc::host;
namespace fs = std::filesystem;

// A Markdown file of about `bytes` bytes in a fresh temporary folder, removed at exit.
class BenchDocument {
public:
    explicit BenchDocument(std::size_t bytes) {
        std::string pattern = (fs::temp_directory_path() / "lumadoc-bench-XXXXXX").string();
        m_folder = ::mkdtemp(pattern.data());
        const std::string paragraph =
            "## 문서 보기\n\n뷰어는 마크다운과 PDF, 한글 문서를 한 창에서 보여 줍니다. "
            "Links like [this](./a.md) and `code` keep the usual share of ASCII.\n\n";
        std::string text;
        while (text.size() < bytes)
            text += paragraph;
        m_path = (m_folder / "doc.md").string();
        std::ofstream(m_path, std::ios::binary) << text;
    }
    ~BenchDocument() {
        std::error_code ignored;
        fs::remove_all(m_folder, ignored);
    }
    const std::string& path() const { return m_path; }
    const fs::path& folder() const { return m_folder; }

private:
    fs::path m_folder;
    std::string m_path;
};

enum class ReplyText { Library, Fast };

// The host's side of a read_markdown call: the command, its reply and the reply's JSON text as
// the bridge hands it to the page, written by the JSON library or by to_json_text.
void read_markdown_through_handler(benchmark::State& state, ReplyText writer) {
    BenchDocument document(static_cast<std::size_t>(state.range(0)));
    ScrollState scroll(ScrollStore(document.folder() / "state" / "scroll.json"));
    StartupFile startup;
    AssetScope assets;
    CommandHandler handler(CommandState{&scroll, &startup, &assets});
    CommandContext context;
    Json args = {{"path", document.path()}};
    std::size_t reply_bytes = 0;
    for (auto _ : state) {
        handler.handle("read_markdown", args, context, [&](Result<Json> result) {
            if (!result) {
                state.SkipWithError(result.error().c_str());
                return;
            }
            reply_bytes = writer == ReplyText::Fast ? to_json_text(result.value()).size()
                                                    : result.value().dump().size();
        });
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
    state.counters["reply_bytes"] = static_cast<double>(reply_bytes);
}

void BM_ReadMarkdownReplyByLibrary(benchmark::State& state) {
    read_markdown_through_handler(state, ReplyText::Library);
}
void BM_ReadMarkdownReplyFast(benchmark::State& state) {
    read_markdown_through_handler(state, ReplyText::Fast);
}

BENCHMARK(BM_ReadMarkdownReplyByLibrary)
    ->Arg(1000 * 1000)
    ->Arg(10 * 1000 * 1000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadMarkdownReplyFast)
    ->Arg(1000 * 1000)
    ->Arg(10 * 1000 * 1000)
    ->Unit(benchmark::kMillisecond);

} // namespace
