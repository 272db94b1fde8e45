// The XML reader of package parts, and the tree walks the HWPX reader makes over its result.

#include <cstdint>
#include <string>

#include "container/xml.hpp"
#include "fuzz_support.hpp"

using namespace lumadoc;

// Parses the input as XML and, when that succeeds, checks that the root and each child id fall
// inside the node table, then runs the element lookups and the text extraction over the tree.
// Refused input simply ends the run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto document = engine::XmlDocument::parse(fuzz::as_text({data, size}));
    if (!document) {
        return 0;
    }
    const auto& xml = document.value();
    uint32_t root = xml.root();
    fuzz::check(root != engine::XmlDocument::NONE && root < xml.node_count(),
                "a parsed document without a root");
    for (uint32_t id = 0; id < xml.node_count(); ++id) {
        const auto& node = xml.node(id);
        for (uint32_t child : node.children) {
            // Ids count from 0, so with 5 nodes the highest allowed child id is 4.
            fuzz::check(child < xml.node_count(), "a child id outside the tree");
        }
        if (node.kind == engine::XmlNode::Kind::Element) {
            (void)xml.attribute(id, "id");
            (void)xml.attribute_or(id, "type", "none");
            (void)xml.child(id, node.ns, "p");
            (void)xml.is(id, node.ns, node.local);
        }
    }
    (void)xml.text_content(root);
    return 0;
}
