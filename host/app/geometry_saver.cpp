/*
 * Passes save requests from senders to one saver loop, guarded by a mutex and a condition
 * variable, and merges bursts of settle requests into a single save. Closing the queue stops new
 * requests but leaves queued ones to be received.
 */
#include "host/app/geometry_saver.hpp"

namespace lumadoc::host {

void GeometrySaveQueue::send(bool immediate) {
    {
        std::lock_guard lock(m_mutex);
        if (m_closed) {
            return;
        }
        m_requests.push_back(immediate);
    }
    m_ready.notify_one();
}

void GeometrySaveQueue::close() {
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
    }
    m_ready.notify_all();
}

std::optional<bool> GeometrySaveQueue::next() {
    std::unique_lock lock(m_mutex);
    m_ready.wait(lock, [&] { return !m_requests.empty() || m_closed; });
    // Empty after the wait means closed, so requests sent before close() are still delivered
    // first.
    if (m_requests.empty()) {
        return std::nullopt;
    }
    bool request = m_requests.front();
    m_requests.pop_front();
    return request;
}

std::optional<bool> GeometrySaveQueue::next_within(std::chrono::milliseconds limit) {
    std::unique_lock lock(m_mutex);
    // A monotonic clock: changes of the wall clock neither shorten nor stretch the wait.
    auto deadline = std::chrono::steady_clock::now() + limit;
    // The wait is false on a timeout; true with an empty queue means it was closed.
    if (!m_ready.wait_until(lock, deadline, [&] { return !m_requests.empty() || m_closed; }) ||
        m_requests.empty()) {
        return std::nullopt;
    }
    bool request = m_requests.front();
    m_requests.pop_front();
    return request;
}

void run_geometry_saver(SaveRequestSource& requests, const std::function<void()>& save) {
    while (std::optional<bool> request = requests.next()) {
        if (!*request) {
            // Settle: every further settle request within the interval starts it afresh.
            std::optional<bool> more;
            // Settle requests at 0, 300 and 700 ms lead to one save at about 1300 ms.
            while ((more = requests.next_within(GEOMETRY_SETTLE_INTERVAL)) && !*more) {
            }
        }
        save();
    }
}

} // namespace lumadoc::host
