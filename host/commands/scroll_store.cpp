/*
 * Remembers how far each document was scrolled and keeps that in a JSON state file. A document is
 * known by a hash of its lower-cased path and modification time. Loading checks the file strictly
 * and trims it to capacity; after that, begin_document picks the current key and record_offset
 * updates it, writing at most once per interval until a flush. Two structures must stay in step:
 * the list of keys in order of first recording, which drives eviction, and the map from key to
 * offset. ScrollState puts one lock around the store for callers on several threads.
 */
#include "host/commands/scroll_store.hpp"

#include "host/common/state_file.hpp"

#include <nlohmann/json.hpp>
#include <unicode/ustring.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <set>
#include <unordered_set>

#include <sys/stat.h>

namespace lumadoc::host {

namespace {

// Paths are short; this only keeps the ICU lengths (32-bit) in range.
constexpr std::size_t MAX_KEYED_PATH_BYTES = 64 * 1024 * 1024;

// Asks ICU for the length first, then converts into a buffer of that size. Malformed bytes become
// U+FFFD instead of failing the conversion.
std::u16string utf8_to_utf16(std::string_view text) {
    if (text.empty() || text.size() > MAX_KEYED_PATH_BYTES)
        return {};
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    u_strFromUTF8WithSub(nullptr, 0, &length, text.data(), static_cast<int32_t>(text.size()),
                         0xFFFD, nullptr, &status);
    // The measuring call has no buffer, so an overflow status is its normal outcome and not an
    // error.
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status))
        return {};
    std::u16string out(static_cast<std::size_t>(length), u'\0');
    // ICU functions return at once when the status passed in is a failure, so the overflow from
    // measuring has to be cleared.
    status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(out.data(), length, nullptr, text.data(),
                         static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
    return U_FAILURE(status) ? std::u16string() : out;
}

// Unicode full lower-casing with the root locale, which applies the final-sigma rule and no
// language-specific tailoring.
std::u16string to_lower(const std::u16string& text) {
    if (text.empty())
        return {};
    UErrorCode status = U_ZERO_ERROR;
    auto source_length = static_cast<int32_t>(text.size());
    int32_t length = u_strToLower(nullptr, 0, text.data(), source_length, "", &status);
    // If lower-casing fails the text is used as it is, so the path still takes part in the key.
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status))
        return text;
    std::u16string out(static_cast<std::size_t>(length), u'\0');
    status = U_ZERO_ERROR;
    u_strToLower(out.data(), length, text.data(), source_length, "", &status);
    return U_FAILURE(status) ? text : out;
}

// 32-bit FNV-1a over each UTF-16 unit, low byte first whatever the machine's byte order. The saved
// keys depend on these constants and this order: a change would orphan the offsets already in the
// file.
std::uint32_t fnv1a_utf16le(const std::u16string& text) {
    std::uint32_t hash = 2166136261u;
    for (char16_t unit : text) {
        hash ^= static_cast<std::uint32_t>(unit & 0xFF);
        hash *= 16777619u;
        hash ^= static_cast<std::uint32_t>(unit >> 8);
        hash *= 16777619u;
    }
    return hash;
}

std::optional<std::uint32_t> as_offset(const nlohmann::json& value) {
    // The unsigned case goes first because is_number_integer is also true for unsigned numbers,
    // and a huge one read as signed could turn negative. A number such as 3.0 is a float in this
    // library and is refused.
    if (value.is_number_unsigned()) {
        auto number = value.get<std::uint64_t>();
        if (number <= UINT32_MAX)
            return static_cast<std::uint32_t>(number);
        return std::nullopt;
    }
    if (value.is_number_integer()) {
        auto number = value.get<std::int64_t>();
        if (number >= 0 && number <= UINT32_MAX)
            return static_cast<std::uint32_t>(number);
    }
    return std::nullopt;
}

} // namespace

std::int64_t modification_seconds(std::string_view path) {
    std::string text(path);
    // c_str() would end at an embedded NUL, and stat would then look at a different, shorter path.
    if (text.find('\0') != std::string::npos)
        return 0;
    struct stat status {};
    if (::stat(text.c_str(), &status) != 0)
        return 0;
    return status.st_mtim.tv_sec < 0 ? 0 : static_cast<std::int64_t>(status.st_mtim.tv_sec);
}

std::string scroll_key_for(std::string_view path, std::int64_t seconds) {
    // "/Docs/A.md" with time 5 is hashed as "/docs/a.md|5". Saving the file under a new
    // modification time therefore gives a new key, and the document starts from the top.
    std::u16string text = to_lower(utf8_to_utf16(path));
    text += u'|';
    for (char digit : std::to_string(seconds))
        text += static_cast<char16_t>(digit);
    // Eight hex digits and the terminating NUL.
    char key[9];
    std::snprintf(key, sizeof key, "%08X", static_cast<unsigned>(fnv1a_utf16le(text)));
    return key;
}

std::string scroll_key(std::string_view path) {
    return scroll_key_for(path, modification_seconds(path));
}

Result<ScrollEntries> parse_scroll_file(std::string_view text) {
    using nlohmann::json;
    std::set<std::string> top_level_keys;
    std::string top_level_key;
    bool duplicate_key = false;
    bool nested_too_deep = false;
    // Containers below the two known members are not part of the format; they are dropped while
    // parsing so that a hostile file cannot make us build a deep tree.
    auto callback = [&](int depth, json::parse_event_t event, json& parsed) {
        // Keys of the outermost object are reported at depth 1. Repeats have to be caught here,
        // since the finished object holds each key only once.
        if (event == json::parse_event_t::key && depth == 1) {
            top_level_key = parsed.get<std::string>();
            if (!top_level_keys.insert(top_level_key).second)
                duplicate_key = true;
        }
        // A container reports the depth outside it: 0 for the document, 1 for the "order" array, 2
        // for anything opened inside that. Depth 2 is an error under the two known members and is
        // merely dropped under others.
        if ((event == json::parse_event_t::object_start ||
             event == json::parse_event_t::array_start) &&
            depth >= 2) {
            if (top_level_key == "order" || top_level_key == "positions")
                nested_too_deep = true;
            return false;
        }
        return true;
    };
    json document = json::parse(text.begin(), text.end(), callback, /*allow_exceptions=*/false);
    if (document.is_discarded() || !document.is_object())
        return make_error("scroll file: not a JSON object");
    if (duplicate_key)
        return make_error("scroll file: a top-level key occurs twice");
    if (nested_too_deep)
        return make_error("scroll file: unexpected nesting");
    auto order = document.find("order");
    auto positions = document.find("positions");
    if (order == document.end() || positions == document.end())
        return make_error("scroll file: \"order\" or \"positions\" is missing");
    if (!order->is_array() || !positions->is_object())
        return make_error("scroll file: \"order\" or \"positions\" has the wrong type");
    ScrollEntries entries;
    for (const auto& key : *order) {
        if (!key.is_string())
            return make_error("scroll file: a key in \"order\" is not a string");
        entries.order.push_back(key.get<std::string>());
    }
    for (const auto& [key, value] : positions->items()) {
        auto offset = as_offset(value);
        if (!offset)
            return make_error("scroll file: an offset is not a whole number 0 to 4294967295");
        entries.positions[key] = *offset;
    }
    return entries;
}

std::string serialize_scroll_file(const ScrollEntries& entries) {
    // The sorted object type keeps "order" before "positions" and the positions sorted by key;
    // the insertion-ordered type would search its members on every insert.
    nlohmann::json document = nlohmann::json::object();
    nlohmann::json& order = document["order"] = nlohmann::json::array();
    order.get_ref<nlohmann::json::array_t&>().reserve(entries.order.size());
    for (const auto& key : entries.order)
        order.push_back(key);
    nlohmann::json& positions = document["positions"] = nlohmann::json::object();
    for (const auto& [key, offset] : entries.positions)
        positions.emplace(key, offset);
    return document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

ScrollEntries cap_scroll_entries(ScrollEntries entries) {
    if (entries.order.size() <= SCROLL_STORE_CAPACITY &&
        entries.positions.size() <= SCROLL_STORE_CAPACITY)
        return entries;
    // The newest are the last recorded: the end of "order". A key without an offset, a key
    // listed twice and an offset whose key is not listed would never be evicted, so they go.
    ScrollEntries kept;
    // The views point at strings in entries.order, which must stay unchanged while this set is in
    // use.
    std::unordered_set<std::string_view> seen;
    // Walks from the newest key back, and push_front restores the old order. From A, B, A it takes
    // the last A, then B, skips the first A and gives B, A.
    for (auto key = entries.order.rbegin();
         key != entries.order.rend() && kept.order.size() < SCROLL_STORE_CAPACITY; ++key) {
        auto position = entries.positions.find(*key);
        if (position == entries.positions.end() || !seen.insert(*key).second)
            continue;
        kept.positions.emplace(*key, position->second);
        kept.order.push_front(*key);
    }
    return kept;
}

ScrollStore::ScrollStore(std::filesystem::path file, ScrollEntries entries, MonotonicClock clock)
    : m_file(std::move(file)), m_entries(std::move(entries)), m_clock(std::move(clock)) {}

ScrollStore ScrollStore::load(std::filesystem::path file, MonotonicClock clock) {
    auto entries = load_state_or_default<ScrollEntries>(file, parse_scroll_file);
    return ScrollStore(std::move(file), cap_scroll_entries(std::move(entries)), std::move(clock));
}

std::uint32_t ScrollStore::begin_document(std::string key, Tracking tracking) {
    // Writes any offset still held back by the interval before the current document changes.
    flush();
    std::uint32_t offset = 0;
    if (tracking == Tracking::On) {
        auto found = m_entries.positions.find(key);
        if (found != m_entries.positions.end())
            offset = found->second;
    }
    // The key is replaced for an untracked document too, so its offsets are not recorded under the
    // previous one.
    m_current = std::move(key);
    m_current_tracking = tracking;
    return offset;
}

void ScrollStore::record_offset(std::uint32_t y) {
    // Zero is not recorded: after 120 was saved, scrolling back to the top leaves 120 in place.
    if (y == 0 || !m_current || m_current_tracking == Tracking::Off)
        return;
    if (!m_entries.positions.contains(*m_current)) {
        m_entries.order.push_back(*m_current);
        // The oldest key leaves both the list and the map. The new key is already at the back, and
        // its offset is stored only after the eviction.
        while (m_entries.order.size() > SCROLL_STORE_CAPACITY) {
            m_entries.positions.erase(m_entries.order.front());
            m_entries.order.pop_front();
        }
    }
    // An update keeps the key's place: eviction goes by first recording, not by last use.
    m_entries.positions[*m_current] = y;
    m_dirty = true;
    // The first offset after loading is written at once. Later ones inside the interval only stay
    // marked dirty, until a later record, a document change or an explicit flush writes them.
    if (!m_last_write || m_clock() - *m_last_write >= SCROLL_WRITE_INTERVAL)
        flush();
}

void ScrollStore::flush() {
    if (!m_dirty)
        return;
    // A failed save leaves the dirty mark and the last write time alone, so the next flush tries
    // again.
    if (!save_state_file(m_file, serialize_scroll_file(m_entries)))
        return;
    m_dirty = false;
    m_last_write = m_clock();
}

std::uint32_t ScrollState::begin_document(std::string key, Tracking tracking) {
    // The lock also covers the file write made by the flush inside, so other threads wait for it.
    std::lock_guard guard(m_lock);
    return m_store.begin_document(std::move(key), tracking);
}

void ScrollState::record_offset(std::uint32_t y) {
    // Zero would be ignored by the store anyway; leaving here spares the wait for the lock.
    if (y == 0)
        return;
    std::lock_guard guard(m_lock);
    m_store.record_offset(y);
}

void ScrollState::flush() {
    std::lock_guard guard(m_lock);
    m_store.flush();
}

std::filesystem::path scroll_file_path(const std::filesystem::path& app_data_folder) {
    return app_data_folder / SCROLL_FILE_NAME;
}

void run_scroll_close_hook(ScrollState* state) {
    // Flushing ignores the write interval, so the last offset before closing is not left in memory
    // only.
    if (state)
        state->flush();
}

} // namespace lumadoc::host
