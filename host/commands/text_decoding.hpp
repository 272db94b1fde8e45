#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lumadoc::host {

// How a document's bytes were read; the host logs it, the page is never told.
enum class TextEncoding { Utf8, Cp949, Utf8Lossy };

// "UTF-8", "CP949" or "UTF-8(손실)".
std::string_view encoding_label(TextEncoding encoding);

struct DecodedText {
    std::string text;
    TextEncoding encoding;
};

// Decodes a document: UTF-8 with or without a byte-order mark; else strict code page 949; else
// UTF-8 with damaged sequences replaced. The byte-order mark never reaches the text. Never fails.
DecodedText decode_text(std::string bytes);

// Strict code page 949 (the Windows form of it, with its extensions) to UTF-8: nullopt when any
// byte or byte pair is not defined by the code page. Needs memory for the result only, not for a
// copy of the text in another form.
std::optional<std::string> decode_cp949_strict(std::string_view bytes);

} // namespace lumadoc::host
