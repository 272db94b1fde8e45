#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lumadoc::host {

// One file-type filter of the open dialog: a name and extensions without the dot, lower case;
// "*" stands for every file.
struct PickerFilter {
    std::string name;
    std::vector<std::string> extensions;
};

// The filters of the open dialog, in the order offered; the first is selected at first.
const std::vector<PickerFilter>& document_picker_filters();

// A glob matching file names that end in "." and the extension, whatever the letter case
// ("md" → "*.[mM][dD]"); "*" for every file.
std::string case_insensitive_glob(std::string_view extension);

} // namespace lumadoc::host
