/*
 * Runs jobs on one worker thread and posts what they return to the UI thread, with a lock guarding
 * the job list and stop flag, and a shared flag that silences completions once the queue is gone.
 */
#include "host/app/background_queue.hpp"

#include <spdlog/spdlog.h>

#include <exception>
#include <utility>

namespace lumadoc::host {

BackgroundQueue::BackgroundQueue(PostToUi post_to_ui)
    : m_post_to_ui(std::move(post_to_ui)), m_worker([this] { work(); }) {}

BackgroundQueue::~BackgroundQueue() {
    m_alive->store(false);
    {
        std::lock_guard guard(m_lock);
        // Set under the lock, so the worker cannot miss the wake-up between testing its condition
        // and going to sleep.
        m_stopping = true;
        m_jobs.clear();
    }
    m_wake.notify_all();
    m_worker.join();
}

void BackgroundQueue::run(Job job) {
    {
        std::lock_guard guard(m_lock);
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
}

void BackgroundQueue::work() {
    for (;;) {
        Job job;
        {
            std::unique_lock guard(m_lock);
            m_wake.wait(guard, [this] { return m_stopping || !m_jobs.empty(); });
            if (m_stopping)
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        // The lock is released by now, so run() never waits for a job.
        Completion done;
        try {
            done = job();
        } catch (const std::exception& error) {
            // A job that throws has no answer to give; its request stays unanswered.
            spdlog::error("background job failed: {}", error.what());
            continue;
        }
        if (!done)
            continue;
        m_post_to_ui([alive = m_alive, done = std::move(done)] {
            // Testing and calling are two steps, so the queue must be destroyed on the thread that
            // runs completions.
            if (alive->load())
                done();
        });
    }
}

} // namespace lumadoc::host
