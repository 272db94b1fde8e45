#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumadoc::host {

// How the bridge hands an answer to the page: whole, as the reply to the command message, or in
// pieces the page asks for one after another. WebKit turns a reply into a page string on the UI
// thread, about 20 ms a megabyte, so a whole large document would hold that thread for seconds;
// one piece at a time holds it briefly and lets other work run in between.
enum class ReplyForm { Whole, Pieces };

// An answer longer than one piece goes in pieces. Shorter ones go whole: asking for a piece is one
// more trip to the host, which a short answer would feel.
inline constexpr std::size_t REPLY_PIECE_BYTES = 2 * 1024 * 1024;

ReplyForm reply_form(std::string_view envelope);

// Answers waiting to be taken piece by piece under an unguessable name. An answer is dropped
// once its last piece was taken, or when it was not taken in time or newer answers crowd it out,
// so that an answer the page never asks for cannot hold memory for long.
class ReplyStore {
public:
    using Clock = std::chrono::steady_clock;
    using Now = std::function<Clock::time_point()>;

    static constexpr std::size_t MAX_WAITING = 4;
    static constexpr std::chrono::seconds MAX_AGE{60};

    struct Stored {
        std::string name; // 32 lowercase hex digits
        std::size_t pieces = 0;
    };

    explicit ReplyStore(Now now = Clock::now, std::size_t piece_bytes = REPLY_PIECE_BYTES)
        : m_now(std::move(now)), m_piece_bytes(piece_bytes) {}

    // Keeps the answer, cut into pieces of at most the piece size that each end on a whole UTF-8
    // character. Gives nullopt and leaves `envelope` as it was when the system gave no random
    // bytes: the caller then hands the answer over whole.
    std::optional<Stored> put(std::string&& envelope);

    // Calls `use` with piece `index` of the answer under `name` and gives true, or gives false for
    // an unknown, finished or expired name or an index past the end. The view is valid during the
    // call only.
    bool with_piece(std::string_view name, std::size_t index,
                    const std::function<void(std::string_view)>& use);

private:
    struct Waiting {
        std::string name;
        std::string envelope;
        std::vector<std::size_t> ends; // where each piece ends
        Clock::time_point since;
    };
    void drop_expired(Clock::time_point now);

    Now m_now;
    std::size_t m_piece_bytes;
    std::mutex m_lock;
    std::deque<Waiting> m_waiting; // oldest first
};

// 16 bytes from the system's random source as 32 lowercase hex digits; nullopt if it fails.
std::optional<std::string> random_name();

// Where pieces of at most `piece_bytes` end so that none splits a UTF-8 sequence; a piece is
// cut inside a sequence only when the text is not UTF-8 there. `piece_bytes` is at least 4.
std::vector<std::size_t> piece_ends(std::string_view text, std::size_t piece_bytes);

} // namespace lumadoc::host
