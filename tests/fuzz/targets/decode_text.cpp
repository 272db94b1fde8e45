// How the host reads a text document: UTF-8 with or without a byte-order mark, else strict
// CP949, else UTF-8 with damaged sequences replaced; and the UTF-8 helpers below it.

#include <cstdint>
#include <string>

#include "fuzz_support.hpp"
#include "host/commands/text_decoding.hpp"
#include "host/common/text.hpp"

using namespace lumadoc;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes = fuzz::as_text({data, size});
    auto decoded = host::decode_text(std::string(bytes));
    fuzz::check(host::is_valid_utf8(decoded.text), "decoded text is not valid UTF-8");
    constexpr std::string_view BOM = "\xEF\xBB\xBF";
    if (bytes.substr(0, 3) == BOM) {
        // The leading mark goes, and only it: a second one is text (a zero-width space).
        std::string_view rest = bytes.substr(3);
        if (rest.substr(0, 3) != BOM) {
            fuzz::check(host::decode_text(std::string(rest)).text == decoded.text,
                        "the byte-order mark changed the text");
        }
    } else if (host::is_valid_utf8(bytes)) {
        fuzz::check(decoded.text == bytes && decoded.encoding == host::TextEncoding::Utf8,
                    "well-formed UTF-8 did not come back as it was");
    }
    (void)host::encoding_label(decoded.encoding);

    auto cp949 = host::decode_cp949_strict(bytes);
    if (cp949) {
        fuzz::check(host::is_valid_utf8(*cp949), "CP949 decoded to invalid UTF-8");
    }
    std::string replaced = host::replace_ill_formed_utf8(bytes);
    fuzz::check(host::is_valid_utf8(replaced), "replacement left ill-formed UTF-8");
    if (host::is_valid_utf8(bytes)) {
        fuzz::check(replaced == bytes, "replacement changed well-formed UTF-8");
    }
    std::string short_text = host::shorten_for_message(replaced, size % 64);
    fuzz::check(host::is_valid_utf8(short_text), "shortening cut a character");
    return 0;
}
