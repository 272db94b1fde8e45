#include "host/app/geometry_saver.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace lumadoc::host {
namespace {

using std::chrono::milliseconds;

// Requests at given times on a clock of the test's own; the saver's waits move that clock.
class ScriptedRequests final : public SaveRequestSource {
public:
    struct Request {
        long at_ms;
        bool immediate;
    };
    // The queue closes at `close_at` (never, when negative) and stays open and idle otherwise.
    ScriptedRequests(std::vector<Request> script, long close_at)
        : m_script(std::move(script)), m_close_at(close_at) {}

    std::optional<bool> next() override {
        if (m_next >= m_script.size()) {
            return std::nullopt; // closed once the script is done
        }
        m_now = std::max(m_now, m_script[m_next].at_ms);
        return m_script[m_next++].immediate;
    }
    std::optional<bool> next_within(milliseconds limit) override {
        long deadline = m_now + limit.count();
        if (m_next >= m_script.size()) {
            // Closed while waiting, or the time passes without a request.
            m_now = m_close_at >= 0 && m_close_at <= deadline ? std::max(m_now, m_close_at)
                                                              : deadline;
            return std::nullopt;
        }
        if (m_script[m_next].at_ms > deadline) {
            m_now = deadline;
            return std::nullopt;
        }
        m_now = std::max(m_now, m_script[m_next].at_ms);
        return m_script[m_next++].immediate;
    }
    long now() const { return m_now; }

private:
    std::vector<Request> m_script;
    long m_close_at = -1;
    size_t m_next = 0;
    long m_now = 0;
};

TEST(GeometrySaver, SavesAtTheRightMoments) {
    struct Case {
        const char* name;
        std::vector<ScriptedRequests::Request> script;
        long close_at;              // -1: the queue stays open
        std::vector<long> saves_at; // on the script's clock
    };
    const Case cases[] = {
        {"an immediate request saves at once", {{100, true}}, -1, {100}},
        {"a settle request saves 600 ms later", {{100, false}, {5000, false}}, -1, {700, 5600}},
        {"a stream under 600 ms apart saves once, 600 ms after the last",
         {{0, false}, {500, false}, {1000, false}, {1599, false}}, -1, {2199}},
        {"a gap of more than 600 ms saves twice", {{0, false}, {601, false}}, -1, {600, 1201}},
        {"a drag end during the settle wait saves at once", {{0, false}, {300, true}}, -1, {300}},
        {"closing during the settle wait still saves", {{0, false}}, 250, {250}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedRequests requests(c.script, c.close_at);
        std::vector<long> saves;
        run_geometry_saver(requests, [&] { saves.push_back(requests.now()); });
        EXPECT_EQ(saves, c.saves_at);
    }
}

TEST(GeometrySaver, TheQueueWakesTheThreadAndEndsIt) {
    GeometrySaveQueue queue;
    std::atomic<int> saves{0};
    std::thread saver([&] { run_geometry_saver(queue, [&] { ++saves; }); });
    queue.send(true);
    queue.send(false);
    queue.send(false);
    queue.close(); // the pending settle request still saves; then the thread ends
    saver.join();
    EXPECT_EQ(saves.load(), 2);
    queue.send(true); // after closing, requests are dropped without blocking
    EXPECT_EQ(queue.next(), std::nullopt);
}

} // namespace
} // namespace lumadoc::host
