#pragma once

// Which application opens each served file type, told apart from this program, and the
// extensions the open-with chooser accepts. The system is asked through a lookup function, so
// the rules run without a desktop.

#include "host/platform/platform.hpp"

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumadoc::host {

struct ServedType {
    std::string_view extension;    // with its dot, lower case
    std::string_view content_type; // the system's name for the type
};

// The served extensions in their fixed order, with their content types.
inline constexpr std::array<ServedType, 5> SERVED_TYPES{{
    {".md", "text/markdown"},
    {".markdown", "text/markdown"},
    {".pdf", "application/pdf"},
    {".hwp", "application/x-hwp"},
    {".hwpx", "application/hwp+zip"},
}};

// The content type of an extension the chooser accepts: exact, dot and letter case included.
std::optional<std::string_view> chooser_content_type(std::string_view extension);

// "지원하지 않는 확장자입니다: " and the extension as received.
std::string unsupported_extension_message(std::string_view extension);

// What the system says of the default application for one content type.
struct HandlerFacts {
    std::optional<std::string> display_name;
    std::optional<std::string> executable; // absolute path
};

// A path's form for comparing executables: resolved through the file system (links followed),
// then lower-cased with full Unicode case mapping; nothing when it does not resolve, so a
// registration of a program that is gone is never taken for this one.
std::optional<std::string> executable_compare_form(const std::string& path);

// One row per served extension, in order. `lookup` answers for a content type (nothing when
// there is no default application); `own_executable` is this program's path, when known.
// Empty texts count as unknown.
std::vector<platform::AssocEntry>
association_rows(const std::function<HandlerFacts(std::string_view content_type)>& lookup,
                 const std::optional<std::string>& own_executable);

} // namespace lumadoc::host
