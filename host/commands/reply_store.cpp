/*
 * Keeps large answers in memory while they are fetched in pieces. Storing an answer draws a random
 * name, works out the cut points once and queues the answer with its time; each fetch finds it by
 * name and lends out a view of one piece. Both paths first drop expired entries, under the one
 * lock that guards the queue.
 */
#include "host/commands/reply_store.hpp"

#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>

namespace lumadoc::host {

namespace {

bool is_continuation_byte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

} // namespace

ReplyForm reply_form(std::string_view envelope) {
    return envelope.size() > REPLY_PIECE_BYTES ? ReplyForm::Pieces : ReplyForm::Whole;
}

std::optional<std::string> random_name() {
    std::array<std::uint8_t, 16> bytes{};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        // getrandom may give fewer bytes than asked or be interrupted by a signal, so the loop
        // continues from what is already filled.
        ssize_t count = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        filled += static_cast<std::size_t>(count);
    }
    static constexpr char HEX[] = "0123456789abcdef";
    std::string name;
    name.reserve(bytes.size() * 2);
    for (std::uint8_t byte : bytes) {
        name += HEX[byte >> 4];
        name += HEX[byte & 0xF];
    }
    return name;
}

std::vector<std::size_t> piece_ends(std::string_view text, std::size_t piece_bytes) {
    std::vector<std::size_t> ends;
    std::size_t start = 0;
    while (start < text.size()) {
        // With pieces of 4 bytes, "abc" followed by a two-byte character has its first end at 4,
        // inside that character; the cut steps back to 3, and the ends are 3 and 5.
        std::size_t end = std::min(text.size(), start + piece_bytes);
        // A UTF-8 sequence is at most four bytes: three steps back find its first byte.
        std::size_t cut = end;
        while (cut < text.size() && cut > start && end - cut < 3 && is_continuation_byte(text[cut]))
            --cut;
        if (cut < text.size() && cut > start && !is_continuation_byte(text[cut]))
            end = cut;
        ends.push_back(end);
        start = end;
    }
    return ends;
}

void ReplyStore::drop_expired(Clock::time_point now) {
    while (!m_waiting.empty() && now - m_waiting.front().since >= MAX_AGE)
        m_waiting.pop_front();
}

std::optional<ReplyStore::Stored> ReplyStore::put(std::string&& envelope) {
    // The name is drawn before anything is moved, which is what leaves the caller's envelope
    // intact on failure.
    std::optional<std::string> name = random_name();
    if (!name)
        return std::nullopt;
    std::vector<std::size_t> ends = piece_ends(envelope, m_piece_bytes);
    Stored stored{*name, ends.size()};
    Clock::time_point now = m_now();
    std::lock_guard guard(m_lock);
    drop_expired(now);
    while (m_waiting.size() >= MAX_WAITING)
        m_waiting.pop_front();
    m_waiting.push_back(Waiting{std::move(*name), std::move(envelope), std::move(ends), now});
    return stored;
}

bool ReplyStore::with_piece(std::string_view name, std::size_t index,
                            const std::function<void(std::string_view)>& use) {
    Clock::time_point now = m_now();
    std::lock_guard guard(m_lock);
    drop_expired(now);
    auto found = std::find_if(m_waiting.begin(), m_waiting.end(),
                              [name](const Waiting& waiting) { return waiting.name == name; });
    if (found == m_waiting.end() || index >= found->ends.size())
        return false;
    std::size_t start = index == 0 ? 0 : found->ends[index - 1];
    // The callback runs with the lock held, because the view points into the queued answer. It
    // must not call back into this store: the mutex is not recursive.
    use(std::string_view(found->envelope).substr(start, found->ends[index] - start));
    // Taking the last piece frees the whole answer, whether or not the earlier ones were asked
    // for; an earlier piece can be taken again until then.
    if (index + 1 == found->ends.size())
        m_waiting.erase(found);
    return true;
}

} // namespace lumadoc::host
