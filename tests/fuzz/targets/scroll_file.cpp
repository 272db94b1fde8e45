// The reading-position store's file (scroll.json): the strict parser, the cap applied on load,
// and the writer, which must give back a file the parser reads as the same entries.

#include <cstdint>
#include <string>

#include "fuzz_support.hpp"
#include "host/commands/scroll_store.hpp"

using namespace lumadoc;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text = fuzz::as_text({data, size});
    auto parsed = host::parse_scroll_file(text);
    (void)host::scroll_key_for(text, static_cast<int64_t>(size) - 8);
    if (!parsed) {
        return 0;
    }
    std::string written = host::serialize_scroll_file(parsed.value());
    auto again = host::parse_scroll_file(written);
    fuzz::check(again.ok(), "a written scroll file does not parse");
    fuzz::check(again.value().order == parsed.value().order &&
                    again.value().positions == parsed.value().positions,
                "a written scroll file reads back different entries");
    auto capped = host::cap_scroll_entries(std::move(parsed).value());
    fuzz::check(capped.order.size() <= host::SCROLL_STORE_CAPACITY &&
                    capped.positions.size() <= host::SCROLL_STORE_CAPACITY,
                "the cap left more entries than it allows");
    return 0;
}
