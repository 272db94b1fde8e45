// The HWP 5 record layer below the containers: the record split, the DocInfo parser and the body
// section parser, with the section laid out and its first page drawn over a small valid DocInfo.
// Input: one selector byte (bit 0: the rest is a DocInfo stream, else a section stream), then
// the stream, already inflated.

#include <cstdint>
#include <string>

#include "fuzz_support.hpp"
#include "hwp5_test_builder.hpp"
#include "lumadoc/engine/pages.hpp"
#include "records/hwp5_parts.hpp"
#include "records/record_stream.hpp"

using namespace lumadoc;

namespace {

// The DocInfo of the synthesised test document: fonts, shapes and styles a section refers to.
const engine::Document& base_document() {
    static const engine::Document base = [] {
        static const engine::test::Bytes stream = engine::test::doc_info_stream();
        engine::Document document;
        auto records = engine::split_records(stream);
        if (records) {
            engine::parse_doc_info(records.value(), document);
        }
        return document;
    }();
    return base;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::InputReader in({data, size});
    bool doc_info = in.u8() & 1;
    auto records = engine::split_records(in.rest());
    if (!records) {
        return 0;
    }
    engine::Document document;
    if (doc_info) {
        engine::parse_doc_info(records.value(), document);
        // The fuzzed reference lists under the test document's section.
        static const engine::test::Bytes section = engine::test::section_stream();
        auto section_records = engine::split_records(section);
        if (!section_records) {
            fuzz::fail("the synthesised section does not split");
        }
        document.sections.push_back(engine::parse_section(section_records.value()));
    } else {
        document = base_document();
        document.sections.push_back(engine::parse_section(records.value()));
    }
    engine::FixedMetricMeasurer measurer;
    auto pages = engine::PagedDocument::build(std::move(document), measurer);
    if (pages.page_count() > 0) {
        (void)pages.render_svg(0, measurer);
    }
    return 0;
}
