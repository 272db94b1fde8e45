// Details of the text layer: hyperlink fields become SVG links to web and mail addresses only.

#include <gtest/gtest.h>

#include <string>

#include "hwp5_test_builder.hpp"
#include "lumadoc/engine/engine.hpp"
#include "lumadoc/engine/pages.hpp"
#include "model/unicode.hpp"

namespace lumadoc::engine {
namespace {

using namespace test;

TEST(Hyperlinks, AddressesComeFromTheFieldCommand) {
    const std::pair<const char*, const char*> cases[] = {
        {"https\\://example.org/a?b=1;1;0;0;", "https://example.org/a?b=1"},
        {"HTTP\\://EXAMPLE.ORG;0;0;0;", "HTTP://EXAMPLE.ORG"},
        {"mailto\\:someone@example.org;1;0;0;", "mailto:someone@example.org"},
        {"javascript\\:alert(1);1;0;0;", ""},
        {"file\\:///etc/passwd;1;0;0;", ""},
        {"C\\:\\\\docs\\\\a.hwp;1;0;0;", ""},
        {"https\\://exa mple.org;1;", ""},
        {"https\\://example.org/\"onload=x;1;", ""},
        {"", ""},
    };
    for (const auto& [command, url] : cases) {
        EXPECT_EQ(link_from_command(command), url) << command;
    }
}

// Control character 3 opens the field and 4 closes it, so "site" alone lies inside and "see " and
// " now" stay outside. The id in the text and the id that starts the field's record are both HLK.
// The command itself is stored only in the record, as length-prefixed UTF-16.
Bytes linked_section(const char16_t* command) {
    const uint32_t SECD = ctrl_id("secd");
    const uint32_t HLK = ctrl_id("%hlk");
    std::u16string text = ctrl_units(2, SECD) + u"see " + ctrl_units(3, HLK) + u"site" +
                          ctrl_units(4, 0) + u" now\r";
    ByteBuilder s;
    s.bytes(section_start(text));
    ByteBuilder field; // id, attributes, more attributes, command, instance id
    field.u32(HLK).u32(0).u8(0).utf16_prefixed(command).u32(1);
    s.bytes(record(T_CTRL_HEADER, 1, field.data()));
    return s.take();
}

TEST(Hyperlinks, LinkedTextIsDrawnInsideALink) {
    struct Case {
        const char16_t* command;
        const char* expect; // the link around "site", or null for none
    };
    const Case cases[] = {
        {u"https\\://example.org/x;1;0;0;", "<a href=\"https://example.org/x\">"},
        {u"javascript\\:alert(1);1;0;0;", nullptr},
    };
    for (const auto& c : cases) {
        Hwp5Parts parts;
        parts.section = linked_section(c.command);
        auto doc = open_document(build_hwp5(parts));
        ASSERT_TRUE(doc) << doc.error().message;
        FixedMetricMeasurer measurer;
        // The document is passed on as an rvalue, so doc must not be read after this line.
        auto paged = PagedDocument::build(std::move(doc).value(), measurer);
        std::string svg = paged.render_svg(0, measurer);
        if (c.expect) {
            // The match is 12 characters long, from the ">" ending the opening text tag to the end
            // of "</text>". That is why the closing link tag is expected at site + 12, directly
            // after the text element.
            size_t site = svg.find(">site</text>");
            ASSERT_NE(site, std::string::npos) << svg;
            size_t a = svg.rfind("<a ", site);
            ASSERT_NE(a, std::string::npos) << svg;
            EXPECT_EQ(svg.compare(a, std::string(c.expect).size(), c.expect), 0) << svg;
            EXPECT_EQ(svg.compare(site + 12, 4, "</a>"), 0) << svg;
            // Only the field's text is linked.
            EXPECT_EQ(svg.find("<a ", site), std::string::npos) << svg;
        } else {
            // A refused address leaves no link element at all, not one with an empty target.
            EXPECT_EQ(svg.find("<a "), std::string::npos) << svg;
        }
    }
}

} // namespace
} // namespace lumadoc::engine
