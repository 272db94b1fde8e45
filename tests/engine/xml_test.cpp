/*
 * Feeds XmlDocument::parse small literal documents and checks both the resulting tree and the
 * refusals. Nodes are reached by index: root() and children yield numbers that node(), is(),
 * attribute_or() and child() take back. Each refused input must give its exact message.
 */
#include "container/xml.hpp"

#include <gtest/gtest.h>

namespace lumadoc::engine {
namespace {

TEST(Xml, ResolvesNamespacesByUriNotPrefix) {
    auto doc = XmlDocument::parse(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
        "<a:root xmlns:a=\"urn:one\" xmlns=\"urn:default\">"
        "<b:item xmlns:b=\"urn:one\" id=\"7\"/><item/><a:x xmlns:a=\"urn:two\"/></a:root>");
    ASSERT_TRUE(doc) << doc.error().message;
    uint32_t root = doc->root();
    EXPECT_TRUE(doc->is(root, "urn:one", "root"));
    const auto& kids = doc->node(root).children;
    ASSERT_EQ(kids.size(), 3u);
    EXPECT_TRUE(doc->is(kids[0], "urn:one", "item"));
    EXPECT_EQ(doc->attribute_or(kids[0], "id", ""), "7");
    EXPECT_TRUE(doc->is(kids[1], "urn:default", "item"));
    EXPECT_TRUE(doc->is(kids[2], "urn:two", "x")); // redeclared prefix, inner scope
    // kids[1] is also named item but lies in urn:default, so a lookup by local name alone would
    // not be enough.
    EXPECT_EQ(doc->child(root, "urn:one", "item"), kids[0]);
}

TEST(Xml, KeepsMixedContentInOrderAndDecodesReferences) {
    auto doc = XmlDocument::parse("<t>a&lt;b&gt;&amp;&quot;&apos;<tab/> &#54620;&#xAE00;"
                                  "<![CDATA[<raw>&amp;]]><!-- note --></t>");
    ASSERT_TRUE(doc) << doc.error().message;
    const auto& kids = doc->node(doc->root()).children;
    // The comment adds no node, and the CDATA section gets its own instead of joining the text
    // before it.
    ASSERT_EQ(kids.size(), 4u);
    EXPECT_EQ(doc->node(kids[0]).text, "a<b>&\"'");
    EXPECT_EQ(doc->node(kids[1]).local, "tab");
    // Decimal 54620 is 0xD55C, the first syllable, and hex AE00 is the second. The space after the
    // tab element must survive.
    EXPECT_EQ(doc->node(kids[2]).text, " 한글");
    EXPECT_EQ(doc->node(kids[3]).text, "<raw>&amp;");
    EXPECT_EQ(doc->text_content(doc->root()), "a<b>&\"' 한글<raw>&amp;");
}

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) {
        out += s;
    }
    return out;
}

TEST(Xml, RefusesDtdsUnknownEntitiesAndMalformedInput) {
    struct Case {
        const char* name;
        std::string input;
        const char* message;
    };
    // 0x110000 is one past the last Unicode code point. The 300 open tags are never closed, so the
    // depth limit has to trigger before the end of input is reached.
    const Case cases[] = {
        {"doctype", "<!DOCTYPE a [<!ENTITY x \"y\">]><a>&x;</a>",
         "XML: document type declarations are not allowed"},
        {"external entity", "<a>&ext;</a>", "XML: unknown entity &ext;"},
        {"mismatched end", "<a><b></a></b>", "XML: mismatched end tag </a>"},
        {"unclosed", "<a><b/>", "XML: document ends inside an element"},
        {"two roots", "<a/><b/>", "XML: more than one root element"},
        {"undeclared prefix", "<p:a/>", "XML: undeclared prefix p"},
        {"bad reference", "<a>&#xZZ;</a>", "XML: bad character reference"},
        {"huge reference", "<a>&#x110000;</a>", "XML: character reference out of range"},
        {"unquoted", "<a b=c/>", "XML: attribute value not quoted"},
        {"empty", "", "XML: no root element"},
        {"deep", repeat("<d>", 300), "XML: elements nested too deeply"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto doc = XmlDocument::parse(c.input);
        // Stops here on an accepted input, since error() is only meaningful after a refusal.
        ASSERT_FALSE(doc);
        EXPECT_EQ(doc.error().message, c.message);
    }
}

} // namespace
} // namespace lumadoc::engine
