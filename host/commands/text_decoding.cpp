#include "host/commands/text_decoding.hpp"

#include "host/common/text.hpp"

#include <unicode/ucnv.h>

#include <memory>

namespace lumadoc::host {

namespace {

constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";

// Appends UTF-16 units as UTF-8. A high surrogate at the end of a piece waits in `carry` for
// its partner in the next piece. False on an unpaired surrogate, which is not text.
bool append_utf16_as_utf8(std::string& out, const UChar* units, std::size_t count, UChar& carry) {
    auto put = [&out](char32_t c) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    };
    for (std::size_t i = 0; i < count; ++i) {
        char32_t c = units[i];
        bool is_low = c >= 0xDC00 && c <= 0xDFFF;
        if (carry != 0) {
            if (!is_low)
                return false;
            put(0x10000 + ((static_cast<char32_t>(carry) - 0xD800) << 10) + (c - 0xDC00));
            carry = 0;
        } else if (c >= 0xD800 && c <= 0xDBFF) {
            carry = static_cast<UChar>(c);
        } else if (is_low) {
            return false;
        } else {
            put(c);
        }
    }
    return true;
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
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, ConverterCloser> converter(ucnv_open("windows-949-2000", &status));
    if (U_FAILURE(status))
        return std::nullopt;
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                        &status);
    if (U_FAILURE(status))
        return std::nullopt;
    // Converted in pieces through a small buffer, so memory stays near the size of the result:
    // a single byte gives one UTF-8 byte and a pair at most three, hence half as much again as
    // the input (the string grows in the rare case of a high single byte).
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    constexpr std::size_t PIECE_UNITS = 16 * 1024;
    std::unique_ptr<UChar[]> piece(new UChar[PIECE_UNITS]);
    const char* source = bytes.data();
    const char* source_end = bytes.data() + bytes.size();
    UChar carry = 0;
    for (;;) {
        UChar* target = piece.get();
        status = U_ZERO_ERROR;
        ucnv_toUnicode(converter.get(), &target, piece.get() + PIECE_UNITS, &source, source_end,
                       nullptr, /*flush=*/true, &status);
        bool more = status == U_BUFFER_OVERFLOW_ERROR;
        if (!more && U_FAILURE(status))
            return std::nullopt;
        if (!append_utf16_as_utf8(out, piece.get(), static_cast<std::size_t>(target - piece.get()),
                                  carry))
            return std::nullopt;
        if (!more)
            break;
    }
    if (carry != 0)
        return std::nullopt;
    return out;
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
