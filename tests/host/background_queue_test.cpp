/*
 * Sends jobs to a BackgroundQueue and checks where they run and when their completions take
 * effect. A job runs on the worker and may return a completion; the queue posts that to UiLoop,
 * and the test's thread collects and calls it. The lock in UiLoop guards the list that both
 * threads touch.
 */
#include "host/app/background_queue.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace lumadoc::host {
namespace {

// Stands in for the UI thread's loop: completions wait here until the test runs them.
class UiLoop {
public:
    // The function keeps a pointer to this loop, so the loop must outlive the queue; the tests
    // declare it first.
    BackgroundQueue::PostToUi poster() {
        return [this](std::function<void()> completion) {
            std::lock_guard guard(m_lock);
            m_posted.push_back(std::move(completion));
            m_changed.notify_all();
        };
    }
    // Blocks without a time limit until `count` completions are posted. It returns a copy, so the
    // loop keeps its own.
    std::vector<std::function<void()>> wait_for(std::size_t count) {
        std::unique_lock guard(m_lock);
        m_changed.wait(guard, [&] { return m_posted.size() >= count; });
        return m_posted;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::function<void()>> m_posted;
};

TEST(BackgroundQueue, RunsJobsOffTheCallingThreadAndCompletionsInOrder) {
    UiLoop loop;
    BackgroundQueue queue(loop.poster());
    const auto caller = std::this_thread::get_id();
    std::vector<int> done;
    // vector<bool> packs several flags into one word, so these writes depend on jobs running one
    // at a time.
    std::vector<bool> on_worker(100, false);
    for (int i = 0; i < 100; ++i) {
        queue.run([&, i]() -> std::function<void()> {
            on_worker[static_cast<std::size_t>(i)] = std::this_thread::get_id() != caller;
            // A job without a completion posts nothing. The last job posts, so that waiting for
            // its completion means every job has run.
            if (i % 10 == 9 && i != 99)
                return nullptr;
            return [&done, i] { done.push_back(i); };
        });
    }
    // Of 100 jobs the nine numbered 9, 19 and so on to 89 post nothing, which leaves 91.
    for (auto& completion : loop.wait_for(91))
        completion();
    std::vector<int> expected;
    for (int i = 0; i < 100; ++i)
        if (i % 10 != 9 || i == 99)
            expected.push_back(i);
    EXPECT_EQ(done, expected);
    EXPECT_EQ(on_worker, std::vector<bool>(100, true));
}

TEST(BackgroundQueue, CompletionsLeftAfterTheQueueIsGoneDoNothing) {
    UiLoop loop;
    bool ran = false;
    std::vector<std::function<void()>> posted;
    {
        BackgroundQueue queue(loop.poster());
        queue.run([&]() -> std::function<void()> { return [&ran] { ran = true; }; });
        posted = loop.wait_for(1);
    }
    // The completion was posted while the queue lived but is called after its end, when it must
    // have no effect.
    posted.front()();
    EXPECT_FALSE(ran);
}

} // namespace
} // namespace lumadoc::host
