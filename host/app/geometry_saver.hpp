#pragma once

// Save requests for the window geometry: an unbounded first-in first-out queue of booleans
// (true: save now; false: save once 600 ms pass without another request), and the loop of the
// geometry saver thread that turns them into saves. The loop reads requests through a small
// interface, so tests can drive it on a clock of their own.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

namespace lumadoc::host {

inline constexpr std::chrono::milliseconds GEOMETRY_SETTLE_INTERVAL{600};

class SaveRequestSource {
public:
    virtual ~SaveRequestSource() = default;
    // The next request, waiting as long as it takes; nothing once the queue is closed.
    virtual std::optional<bool> next() = 0;
    // The next request if one comes within `limit`; nothing when the time passes or the queue
    // closes.
    virtual std::optional<bool> next_within(std::chrono::milliseconds limit) = 0;
};

// The queue between the UI thread and the geometry saver thread. Sending never blocks.
class GeometrySaveQueue final : public SaveRequestSource {
public:
    void send(bool immediate);
    // No more requests: a waiting receiver wakes up and ends.
    void close();

    std::optional<bool> next() override;
    std::optional<bool> next_within(std::chrono::milliseconds limit) override;

private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<bool> m_requests;
    bool m_closed = false;
};

// The geometry saver thread's loop: an immediate request saves at once; a settle request waits
// up to 600 ms for another, starting afresh on every further settle request, and saves when the
// time passes, an immediate request comes or the queue closes. Ends when the queue is closed.
// Save failures are the saver's own business: `save` reports nothing.
void run_geometry_saver(SaveRequestSource& requests, const std::function<void()>& save);

} // namespace lumadoc::host
