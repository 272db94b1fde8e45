#include "host/commands/text_decoding.hpp"

#include "host/common/text.hpp"

#include <unicode/ucnv.h>

#include <climits>
#include <memory>

namespace lumadoc::host {

namespace {

constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";

// UTF-16 to UTF-8; nullopt on an unpaired surrogate, which is not text.
std::optional<std::string> utf16_to_utf8(const UChar* units, std::size_t count) {
    std::string out(count * 3, '\0');
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    for (std::size_t i = 0; i < count; ++i) {
        char32_t c = units[i];
        if (c < 0x80) {
            *o++ = static_cast<unsigned char>(c);
        } else if (c < 0x800) {
            *o++ = static_cast<unsigned char>(0xC0 | (c >> 6));
            *o++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
        } else if (c < 0xD800 || c > 0xDFFF) {
            *o++ = static_cast<unsigned char>(0xE0 | (c >> 12));
            *o++ = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
            *o++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
        } else {
            if (c > 0xDBFF || i + 1 == count || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF)
                return std::nullopt;
            // Two units become four bytes: no more than the six reserved for them.
            c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
            *o++ = static_cast<unsigned char>(0xF0 | (c >> 18));
            *o++ = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
            *o++ = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
            *o++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
        }
    }
    out.resize(static_cast<std::size_t>(o - reinterpret_cast<unsigned char*>(out.data())));
    return out;
}

struct ConverterCloser {
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};

} // namespace

std::string_view encoding_label(TextEncoding encoding) {
    switch (encoding) {
    case TextEncoding::Utf8:
        return "UTF-8";
    case TextEncoding::Cp949:
        return "CP949";
    case TextEncoding::Utf8Lossy:
        return "UTF-8(손실)";
    }
    return "UTF-8";
}

std::optional<std::string> decode_cp949_strict(std::string_view bytes) {
    if (bytes.size() >= static_cast<std::size_t>(INT32_MAX))
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, ConverterCloser> converter(ucnv_open("windows-949-2000", &status));
    if (U_FAILURE(status))
        return std::nullopt;
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                        &status);
    if (U_FAILURE(status))
        return std::nullopt;
    // Every byte and every byte pair of the code page gives at most one UTF-16 unit.
    auto length = static_cast<int32_t>(bytes.size());
    std::unique_ptr<UChar[]> utf16(new UChar[bytes.size() + 1]); // no need to clear it first
    int32_t utf16_length =
        ucnv_toUChars(converter.get(), utf16.get(), length + 1, bytes.data(), length, &status);
    if (U_FAILURE(status) || utf16_length > length)
        return std::nullopt;
    return utf16_to_utf8(utf16.get(), static_cast<std::size_t>(utf16_length));
}

DecodedText decode_text(std::string bytes) {
    if (std::string_view(bytes).substr(0, BYTE_ORDER_MARK.size()) == BYTE_ORDER_MARK)
        bytes.erase(0, BYTE_ORDER_MARK.size());
    if (is_valid_utf8(bytes))
        return {std::move(bytes), TextEncoding::Utf8};
    // Not empty here: empty text is well-formed.
    if (auto text = decode_cp949_strict(bytes))
        return {std::move(*text), TextEncoding::Cp949};
    return {replace_ill_formed_utf8(bytes), TextEncoding::Utf8Lossy};
}

} // namespace lumadoc::host
