#pragma once

#include "host/platform/platform.hpp"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace lumadoc::host {

// One worker thread that runs jobs in the order they arrive and hands each completion to
// `post_to_ui`, which must run it on the UI thread in the order it was posted. One worker keeps
// the completions in request order without any sequencing of its own.
class BackgroundQueue : public platform::BackgroundWork {
public:
    using PostToUi = std::function<void(Completion)>;

    explicit BackgroundQueue(PostToUi post_to_ui);
    BackgroundQueue(const BackgroundQueue&) = delete;
    BackgroundQueue& operator=(const BackgroundQueue&) = delete;
    // Waits for the running job; jobs not yet started and completions not yet run are dropped,
    // since the state they would touch goes away with the queue's owner.
    ~BackgroundQueue() override;

    void run(Job job) override;

private:
    void work();

    PostToUi m_post_to_ui;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    bool m_stopping = false;
    // Read by posted completions, which may outlive the queue in the UI thread's loop.
    std::shared_ptr<std::atomic<bool>> m_alive = std::make_shared<std::atomic<bool>>(true);
    std::thread m_worker; // last: started once everything above exists
};

} // namespace lumadoc::host
