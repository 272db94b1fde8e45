#pragma once

#include "host/common/result.hpp"

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace lumadoc::host {

using MonotonicTime = std::chrono::steady_clock::time_point;
using MonotonicClock = std::function<MonotonicTime()>;

// Whether offsets reported for a document are remembered.
enum class Tracking { Off, On };

inline constexpr std::string_view SCROLL_FILE_NAME = "scroll.json";
inline constexpr std::size_t SCROLL_STORE_CAPACITY = 200;
inline constexpr std::chrono::seconds SCROLL_WRITE_INTERVAL{1};

// The file's last-write time in whole seconds since 1970 (links followed); 0 when the metadata
// cannot be read or the time lies before 1970.
std::int64_t modification_seconds(std::string_view path);

// The document key of a path and a modification time: FNV-1a (32 bits) over the UTF-16LE bytes
// of "<lower-cased path>|<seconds>", as 8 upper-case hexadecimal digits. Lower-casing is Unicode
// full case mapping, so the same file named with other letter case gets the same key.
std::string scroll_key_for(std::string_view path, std::int64_t seconds);

// The document key of a path, with its modification time read from the file system. Needs no lock.
std::string scroll_key(std::string_view path);

// The persisted part of the store.
struct ScrollEntries {
    std::deque<std::string> order; // keys by first recording, oldest first
    std::unordered_map<std::string, std::uint32_t> positions; // key to vertical offset
};

// Reads scroll.json strictly: one object with both "order" (strings) and "positions" (whole
// numbers 0 to 4294967295), no top-level key twice, nothing after the object. Other top-level
// keys are ignored; within "positions" the last of two equal keys wins.
Result<ScrollEntries> parse_scroll_file(std::string_view text);

// The file's text: both keys in order, two-space indent, no final line break. Entries of
// "positions" are sorted by key so that equal stores give equal files.
std::string serialize_scroll_file(const ScrollEntries& entries);

// The newest SCROLL_STORE_CAPACITY entries of a loaded file: the last keys of "order" that have
// an offset, each once. Entries within the cap come back unchanged.
ScrollEntries cap_scroll_entries(ScrollEntries entries);

// Per-document offsets in memory, written to the store file at most once per interval of
// reports, at every document switch and at close. Not thread-safe: ScrollState guards it.
class ScrollStore {
public:
    explicit ScrollStore(std::filesystem::path file, ScrollEntries entries = {},
                         MonotonicClock clock = std::chrono::steady_clock::now);

    // Loads the store file; a missing, unreadable or malformed file gives an empty store.
    static ScrollStore load(std::filesystem::path file,
                            MonotonicClock clock = std::chrono::steady_clock::now);

    // Writes pending offsets of the previous document, makes `key` current and gives its saved
    // offset (0 when it is not tracked or has none).
    std::uint32_t begin_document(std::string key, Tracking tracking);

    // Records an offset for the current document when it is tracked; 0 is never stored. Writes
    // at once when the last successful write is an interval or more ago, or there was none.
    void record_offset(std::uint32_t y);

    // Writes the store file when memory holds unwritten changes. A failure keeps them pending
    // for the next trigger and is otherwise silent.
    void flush();

    const ScrollEntries& entries() const { return m_entries; }
    const std::optional<std::string>& current() const { return m_current; }
    Tracking current_tracking() const { return m_current_tracking; }
    bool dirty() const { return m_dirty; }
    const std::filesystem::path& file() const { return m_file; }

private:
    std::filesystem::path m_file;
    ScrollEntries m_entries;
    MonotonicClock m_clock;
    std::optional<std::string> m_current;
    Tracking m_current_tracking = Tracking::Off;
    std::optional<MonotonicTime> m_last_write;
    bool m_dirty = false;
};

// The store behind its lock, shared by the commands and the window events. Each operation
// holds the lock for its whole read-modify-write, including a file write; no other lock is
// taken meanwhile.
class ScrollState {
public:
    explicit ScrollState(ScrollStore store) : m_store(std::move(store)) {}

    std::uint32_t begin_document(std::string key, Tracking tracking);
    void record_offset(std::uint32_t y);
    void flush();

    // Runs `inspect` on the store under the lock.
    template <class Inspect> auto with_store(Inspect&& inspect) const {
        std::lock_guard guard(m_lock);
        return std::forward<Inspect>(inspect)(static_cast<const ScrollStore&>(m_store));
    }

private:
    mutable std::mutex m_lock;
    ScrollStore m_store;
};

// The store file inside the application data folder.
std::filesystem::path scroll_file_path(const std::filesystem::path& app_data_folder);

// Run on the main window's close request and again on its destruction: writes pending offsets.
// Does nothing when no state was registered.
void run_scroll_close_hook(ScrollState* state);

} // namespace lumadoc::host
