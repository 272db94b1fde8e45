#include "host/app/asset_scope.hpp"
#include "host/app/background_queue.hpp"
#include "host/commands/command_handler.hpp"
#include "host/commands/scroll_store.hpp"
#include "host/commands/startup_file.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <utility>

#include <sys/resource.h>

namespace {

using namespace lumadoc::host;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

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

// Stands in for the UI thread's loop: the bench thread runs the completions the worker posts.
class UiLoop {
public:
    BackgroundQueue::PostToUi poster() {
        return [this](std::function<void()> completion) {
            std::lock_guard guard(m_lock);
            m_posted = std::move(completion);
            m_changed.notify_all();
        };
    }
    std::function<void()> next() {
        std::unique_lock guard(m_lock);
        m_changed.wait(guard, [&] { return static_cast<bool>(m_posted); });
        return std::exchange(m_posted, nullptr);
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::function<void()> m_posted;
};

double seconds_between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// A read_markdown call as the bridge makes it: the request on the UI thread, the read on the
// worker, the completion back on the UI thread until the answer text is handed over. The time
// is the whole call; `ui_ms` is the part spent on the UI thread, which is what the page waits
// on while it cannot even paint.
void BM_ReadMarkdownThroughWorker(benchmark::State& state) {
    BenchDocument document(static_cast<std::size_t>(state.range(0)));
    ScrollState scroll(ScrollStore(document.folder() / "state" / "scroll.json"));
    StartupFile startup;
    AssetScope assets;
    UiLoop loop;
    BackgroundQueue worker(loop.poster());
    CommandHandler handler(CommandState{&scroll, &startup, &assets},
                           CommandServices{nullptr, nullptr, nullptr, nullptr, &worker});
    CommandContext context;
    Json args = {{"path", document.path()}};
    std::size_t reply_bytes = 0;
    double ui_seconds = 0;
    for (auto _ : state) {
        bool answered = false;
        CommandReply reply(
            [&](Result<Json> result) {
                state.SkipWithError(result ? "unexpected value reply" : result.error().c_str());
                answered = true;
            },
            [&](ReplyText text) {
                reply_bytes = text.envelope.size();
                answered = true;
            });
        auto start = Clock::now();
        handler.handle("read_markdown", args, context, reply);
        auto handed_over = Clock::now();
        std::function<void()> completion = loop.next();
        auto completing = Clock::now();
        completion();
        auto end = Clock::now();
        if (!answered)
            state.SkipWithError("no answer");
        ui_seconds += seconds_between(start, handed_over) + seconds_between(completing, end);
        state.SetIterationTime(seconds_between(start, end));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
    state.counters["reply_bytes"] = static_cast<double>(reply_bytes);
    state.counters["ui_ms"] = 1000 * ui_seconds / static_cast<double>(state.iterations());
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024;
}

BENCHMARK(BM_ReadMarkdownThroughWorker)
    ->Arg(1000 * 1000)
    ->Arg(10 * 1000 * 1000)
    ->Arg(200 * 1000 * 1000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
