/*
 * Splits a document path into folder and name from its text alone, without asking the file system.
 * The POSIX and Windows entry points first measure the head of the path, then hand it to
 * split_components, which walks the rest with the separators chosen for that head. When a last
 * component is found, the folder is a leading slice of the input, so its spelling is kept.
 */
#include "host/common/paths.hpp"

#include <cstddef>
#include <optional>

namespace lumadoc::host {

namespace {

enum class Separators { SlashOnly, BothSlashes, BackslashOnly };

bool is_separator(char c, Separators separators) {
    switch (separators) {
    case Separators::SlashOnly:
        return c == '/';
    case Separators::BothSlashes:
        return c == '/' || c == '\\';
    case Separators::BackslashOnly:
        return c == '\\';
    }
    return false;
}

// How a path begins: a prefix that is never split, then possibly one root separator.
struct PathHead {
    std::size_t prefix_length = 0;
    bool has_root = false;
    Separators separators = Separators::SlashOnly;
};

struct Component {
    std::size_t begin;
    std::size_t end;
};

// Gives path.size() when no separator is left, which callers read as the end of the path.
std::size_t find_separator(std::string_view path, std::size_t from, Separators separators) {
    while (from < path.size() && !is_separator(path[from], separators))
        ++from;
    return from;
}

bool is_drive(std::string_view text) {
    return text.size() >= 2 && text[1] == ':' &&
           ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'));
}

// Returns the prefix length without the root separator behind it, and sets `separators` for the
// caller. For \\server\share\a.md the result is 14, the index of the separator after the share.
std::size_t windows_prefix_length(std::string_view path, Separators& separators) {
    separators = Separators::BothSlashes;
    // Tested before the general double-separator case, which would take "?" for a server name.
    if (path.substr(0, 4) == "\\\\?\\") {
        // Verbatim paths are handed to the file system untouched: only "\" separates.
        separators = Separators::BackslashOnly;
        std::string_view rest = path.substr(4);
        if (rest.substr(0, 4) == "UNC\\") {
            // 8 is the length of \\?\UNC\, so the search starts at the server name.
            std::size_t server_end = find_separator(path, 8, separators);
            if (server_end == path.size())
                return server_end;
            return find_separator(path, server_end + 1, separators);
        }
        if (is_drive(rest))
            return 6;
        return find_separator(path, 4, separators);
    }
    if (path.size() >= 2 && is_separator(path[0], separators) &&
        is_separator(path[1], separators)) {
        if (path.size() >= 4 && path[2] == '.' && is_separator(path[3], separators))
            return find_separator(path, 4, separators); // a device: \\.\name
        std::size_t server_end = find_separator(path, 2, separators);
        // Searching on from server_end + 1 would give a prefix longer than the path.
        if (server_end == path.size())
            return server_end; // a server without a share
        return find_separator(path, server_end + 1, separators);
    }
    if (is_drive(path))
        return 2;
    return 0;
}

// Cuts off the last component the way path libraries do: empty components and "." are skipped
// except a "." that opens a relative path, and a trailing ".." leaves the name empty.
PathParts split_components(std::string_view path, const PathHead& head) {
    std::size_t body_start = head.prefix_length + (head.has_root ? 1 : 0);
    std::optional<Component> last;
    std::optional<Component> before_last;
    std::size_t position = body_start;
    // The bound includes path.size(), so an empty body is looked at once; the step past the final
    // separator then ends the loop.
    while (position <= path.size()) {
        std::size_t end = find_separator(path, position, head.separators);
        std::string_view text = path.substr(position, end - position);
        bool opens_relative_path = position == body_start && !head.has_root;
        if (!text.empty() && (text != "." || opens_relative_path)) {
            before_last = last;
            last = Component{position, end};
        }
        position = end + 1;
    }
    if (!last)
        return {".", ""};
    std::string_view last_text = path.substr(last->begin, last->end - last->begin);
    std::string name = (last_text == "." || last_text == "..") ? "" : std::string(last_text);
    // The folder ends where the component before the last one ends, so separators and "." between
    // them drop out: /a//b/./ gives "/a" and "b". With a single component it ends at body_start,
    // which keeps the root: C:\a.md gives "C:\".
    std::size_t dir_end = before_last ? before_last->end : body_start;
    return {std::string(path.substr(0, dir_end)), std::move(name)};
}

} // namespace

PathParts split_document_path_posix(std::string_view path) {
    PathHead head;
    head.has_root = !path.empty() && path[0] == '/';
    return split_components(path, head);
}

PathParts split_document_path_windows(std::string_view path) {
    PathHead head;
    // Must run before the root test, which uses the separators set here. C:a.md has a prefix of 2
    // and no root, so it splits into "C:" and "a.md".
    head.prefix_length = windows_prefix_length(path, head.separators);
    head.has_root =
        head.prefix_length < path.size() && is_separator(path[head.prefix_length], head.separators);
    return split_components(path, head);
}

} // namespace lumadoc::host
