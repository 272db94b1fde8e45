/*
 * Works out which application opens each served type by walking SERVED_TYPES and asking the
 * caller's lookup about each, then tells whether that application is this program by comparing
 * resolved, lower-cased paths. The chooser's extension check reads the same table, so a type added
 * there reaches both. Nothing is kept between calls.
 */
#include "host/system/associations.hpp"

#include "host/common/text.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <filesystem>
#include <system_error>

namespace lumadoc::host {

std::optional<std::string_view> chooser_content_type(std::string_view extension) {
    for (const auto& type : SERVED_TYPES) {
        if (type.extension == extension) {
            return type.content_type;
        }
    }
    return std::nullopt;
}

std::string unsupported_extension_message(std::string_view extension) {
    return "지원하지 않는 확장자입니다: " + std::string(extension);
}

std::optional<std::string> executable_compare_form(const std::string& path) {
    std::error_code error;
    // The error_code overload reports a missing file or a broken link through `error` instead of
    // throwing.
    std::filesystem::path resolved = std::filesystem::canonical(path, error);
    if (error) {
        return std::nullopt;
    }
    // Root locale: the same mapping whatever the user's language.
    icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(replace_ill_formed_utf8(resolved.string()));
    unicode.toLower(icu::Locale::getRoot());
    std::string lowered;
    unicode.toUTF8String(lowered);
    return lowered;
}

std::vector<platform::AssocEntry>
association_rows(const std::function<HandlerFacts(std::string_view content_type)>& lookup,
                 const std::optional<std::string>& own_executable) {
    // Turns an empty text into nullopt, so the tests below need only ask whether a value is
    // present.
    const auto known = [](const std::optional<std::string>& text) {
        return text && !text->empty() ? text : std::nullopt;
    };
    const std::optional<std::string> own = known(own_executable);
    const std::optional<std::string> own_form = own ? executable_compare_form(*own) : std::nullopt;
    std::vector<platform::AssocEntry> rows;
    for (const auto& type : SERVED_TYPES) {
        // Asked every time: the user may change the default in the system's dialogs at any moment.
        HandlerFacts facts = lookup(type.content_type);
        platform::AssocEntry row;
        row.ext = std::string(type.extension);
        row.exe = known(facts.executable);
        // own_form is tested first because two paths that both fail to resolve would otherwise
        // compare equal as nullopt.
        row.is_ours = own_form && row.exe && executable_compare_form(*row.exe) == own_form;
        row.app = known(facts.display_name);
        // "/usr/bin/viewer" without a display name is shown as "viewer"; with neither fact the row
        // is still added, its app empty.
        if (!row.app && row.exe) {
            row.app = std::filesystem::path(*row.exe).filename().string();
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

} // namespace lumadoc::host
