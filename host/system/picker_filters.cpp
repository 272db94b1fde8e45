/*
 * Keeps the open dialog's filter table and turns one extension into a glob that ignores letter
 * case. The table is built on first call, and later callers get a reference to that same object.
 */
#include "host/system/picker_filters.hpp"

#include <cctype>

namespace lumadoc::host {

const std::vector<PickerFilter>& document_picker_filters() {
    static const std::vector<PickerFilter> filters = {
        {"문서", {"md", "markdown", "txt", "pdf", "hwp", "hwpx"}},
        {"한글 문서", {"hwp", "hwpx"}},
        {"Markdown", {"md", "markdown"}},
        {"PDF", {"pdf"}},
        {"모든 파일", {"*"}},
    };
    return filters;
}

std::string case_insensitive_glob(std::string_view extension) {
    if (extension == "*")
        return "*";
    std::string glob = "*.";
    for (char c : extension) {
        // isalpha and its relatives are undefined for negative values, and a plain char holding a
        // UTF-8 byte can be negative.
        auto u = static_cast<unsigned char>(c);
        if (std::isalpha(u)) {
            glob += '[';
            glob += static_cast<char>(std::tolower(u));
            glob += static_cast<char>(std::toupper(u));
            glob += ']';
        } else if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') {
            // A set of one character makes a wildcard literal, so "a*" gives "*.[aA][*]".
            glob += '[';
            glob += c;
            glob += ']';
        } else {
            glob += c;
        }
    }
    return glob;
}

} // namespace lumadoc::host
