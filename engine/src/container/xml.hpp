#pragma once

// A small namespace-aware XML reader for package parts (UTF-8 input, copied into the tree).
// Document type declarations are refused, so no external entity or entity expansion can occur;
// only the five predefined entities and numeric character references are decoded. Nesting depth
// is capped. Text and elements are kept in document order, since run text is mixed content.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lumadoc/engine/result.hpp"

namespace lumadoc::engine {

struct XmlAttribute {
    std::string_view ns; // namespace URI, empty for unprefixed attributes
    std::string local;
    std::string value;
};

struct XmlNode {
    enum class Kind : uint8_t { Element, Text };
    Kind kind = Kind::Element;
    std::string_view ns; // element namespace URI (owned by the document)
    std::string local;   // element local name
    std::string text;    // text nodes only
    std::vector<XmlAttribute> attributes;
    std::vector<uint32_t> children;
};

class XmlDocument {
public:
    static Result<XmlDocument> parse(std::string_view text);

    uint32_t root() const { return m_root; }
    const XmlNode& node(uint32_t id) const { return m_nodes[id]; }
    size_t node_count() const { return m_nodes.size(); }

    bool is(uint32_t id, std::string_view ns, std::string_view local) const;
    // Attribute by local name, ignoring its namespace; null if absent.
    const std::string* attribute(uint32_t id, std::string_view local) const;
    std::string_view attribute_or(uint32_t id, std::string_view local,
                                  std::string_view fallback) const;
    // First element child with this namespace and local name, or NONE.
    uint32_t child(uint32_t id, std::string_view ns, std::string_view local) const;
    // All text below an element, concatenated in document order.
    std::string text_content(uint32_t id) const;

    static constexpr uint32_t NONE = 0xFFFFFFFF;

private:
    // Each namespace URI is stored once; nodes refer to it. Heap strings keep the views valid
    // when the document moves.
    std::vector<std::unique_ptr<const std::string>> m_namespaces;
    std::vector<XmlNode> m_nodes;
    uint32_t m_root = NONE;
};

} // namespace lumadoc::engine
