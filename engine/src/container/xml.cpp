/*
 * Turns XML text into a flat vector of nodes that refer to each other by index, and answers
 * lookups on the result. The parse is one forward pass: a cursor moves over the input, a stack of
 * open element ids says where the next node hangs, and a stack of prefix bindings follows the same
 * nesting so that names can be resolved once a start tag has been read. Elements are stored before
 * their children. The first error ends the parse and no document is returned. The lookups index
 * the vector without a range check, so an id must come from the same document.
 */
#include "container/xml.hpp"

#include <utility>

#include "model/unicode.hpp"

namespace lumadoc::engine {
namespace {

// A start tag is refused when this many elements are already open, even if it closes itself.
constexpr size_t MAX_DEPTH = 256;
// The xml prefix is bound by the namespace standard and needs no declaration, so attributes that
// use it get this constant. Being a literal, it outlives the documents and needs no interning.
constexpr std::string_view XML_NS = "http://www.w3.org/XML/1998/namespace";

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Defines a name by what ends it, not by the XML name grammar, so digits and the bytes of
// non-ASCII letters pass. The colon passes too, which lets a qualified name come back whole and be
// split later.
bool is_name_char(char c) {
    return !(is_space(c) || c == '=' || c == '>' || c == '/' || c == '<' || c == '"' || c == '\'' ||
             c == '?' || c == '\0');
}

// One prefix declaration in scope; an empty prefix stands for the default namespace. The strings
// are copies because the attribute value they come from is gone after its loop turn.
struct Binding {
    std::string prefix;
    std::string uri;
};

// State of a single parse. The input must stay alive while it runs, since names are views into it
// until they are copied into nodes. The namespace list belongs to the caller, so interned URIs
// survive the parser.
class Parser {
public:
    Parser(std::string_view in, std::vector<std::unique_ptr<const std::string>>& namespaces)
        : m_in(in), m_namespaces(namespaces) {}

    // Expects root to come in as NONE, because that value is how it tells that no root element has
    // been seen yet.
    Result<void> run(std::vector<XmlNode>& nodes, uint32_t& root);

private:
    // Near the end of the input substr returns a shorter view, which simply compares unequal. The
    // cursor may equal the input size but must not pass it, or substr throws.
    bool starts_with(std::string_view s) const { return m_in.substr(m_pos, s.size()) == s; }
    void skip_space() {
        while (m_pos < m_in.size() && is_space(m_in[m_pos])) {
            ++m_pos;
        }
    }
    // Returns an empty view and leaves the cursor where it was when it is not on a name character,
    // so callers that need a name must test for that.
    std::string_view name() {
        size_t start = m_pos;
        while (m_pos < m_in.size() && is_name_char(m_in[m_pos])) {
            ++m_pos;
        }
        return m_in.substr(start, m_pos - start);
    }
    // Appends to out without clearing it. After an error out may hold the part decoded so far.
    Result<void> decode(std::string_view raw, std::string& out, bool attribute);
    // Searches from the innermost binding outwards, so a redeclared prefix hides the outer one.
    // The pointer is into m_bindings and holds only until that vector next changes.
    const std::string* lookup(std::string_view prefix) const {
        // The test reads i before lowering it, so the body sees size - 1 down to 0 and an empty
        // list is skipped without the unsigned index being used after it wraps.
        for (size_t i = m_bindings.size(); i-- > 0;) {
            if (m_bindings[i].prefix == prefix) {
                return &m_bindings[i].uri;
            }
        }
        return nullptr;
    }

    // Returns a view of the heap string, not of the vector slot, so earlier views stay valid while
    // the list grows. The search is linear in the number of distinct URIs.
    std::string_view intern(std::string_view uri) {
        for (const auto& known : m_namespaces) {
            if (*known == uri) {
                return *known;
            }
        }
        m_namespaces.push_back(std::make_unique<const std::string>(uri));
        return *m_namespaces.back();
    }

    // An attribute whose prefix is not resolved yet. Resolution waits for the end of the tag
    // because a declaration may follow its use, as in <a p:x="1" xmlns:p="u">.
    struct RawAttr {
        std::string_view qname;
        std::string value;
    };

    std::string_view m_in;
    size_t m_pos = 0;
    // Used as a stack. Its size is noted before an element's declarations are added and restored
    // when the element ends, which drops just those declarations.
    std::vector<Binding> m_bindings;
    std::vector<std::unique_ptr<const std::string>>& m_namespaces;
    std::vector<RawAttr> m_raw_attrs; // reused for every start tag
};

Result<void> Parser::decode(std::string_view raw, std::string& out, bool attribute) {
    for (size_t i = 0; i < raw.size(); ++i) {
        char c = raw[i];
        if (c == '&') {
            size_t semi = raw.find(';', i);
            // The distance limit leaves room for at most 11 characters between the ampersand and
            // the semicolon. In &#x10FFFF; the semicolon is at distance 9.
            if (semi == std::string_view::npos || semi - i > 12) {
                return make_error("XML: unterminated entity reference");
            }
            std::string_view ent = raw.substr(i + 1, semi - i - 1);
            if (ent == "lt") {
                out.push_back('<');
            } else if (ent == "gt") {
                out.push_back('>');
            } else if (ent == "amp") {
                out.push_back('&');
            } else if (ent == "quot") {
                out.push_back('"');
            } else if (ent == "apos") {
                out.push_back('\'');
            } else if (ent.size() >= 2 && ent[0] == '#') {
                // Only a lowercase x marks a hexadecimal reference, as XML requires, while the
                // digits may be in either case. &#X41; fails below because X is not a decimal
                // digit.
                bool hex = ent[1] == 'x';
                std::string_view digits = ent.substr(hex ? 2 : 1);
                if (digits.empty()) {
                    return make_error("XML: empty character reference");
                }
                char32_t cp = 0;
                for (char d : digits) {
                    int v = -1;
                    if (d >= '0' && d <= '9') {
                        v = d - '0';
                    } else if (hex && d >= 'a' && d <= 'f') {
                        v = d - 'a' + 10;
                    } else if (hex && d >= 'A' && d <= 'F') {
                        v = d - 'A' + 10;
                    }
                    if (v < 0) {
                        return make_error("XML: bad character reference");
                    }
                    // For &#x41; this gives 4, then 4 * 16 + 1 = 65. The range check runs after
                    // each digit, so the product stays below 0x1100000 and a long row of digits
                    // cannot overflow.
                    cp = cp * (hex ? 16 : 10) + static_cast<char32_t>(v);
                    if (cp > 0x10FFFF) {
                        return make_error("XML: character reference out of range");
                    }
                }
                if (cp == 0) {
                    return make_error("XML: character reference to NUL");
                }
                append_utf8(out, cp);
            } else {
                return make_error("XML: unknown entity &" + std::string(ent) + ";");
            }
            // Continue at the semicolon, which the loop increment then passes. Decoded output is
            // not scanned again, so &amp;lt; yields the four characters &lt; and not a bracket.
            i = semi;
        } else if (attribute && (c == '\t' || c == '\n' || c == '\r')) {
            // This applies to literal whitespace only. A line feed written as &#10; was handled in
            // the branch above and is kept.
            out.push_back(' '); // attribute value normalisation
        } else if (c == '<' && attribute) {
            return make_error("XML: '<' in attribute value");
        } else {
            out.push_back(c);
        }
    }
    return {};
}

Result<void> Parser::run(std::vector<XmlNode>& nodes, uint32_t& root) {
    // Skip a UTF-8 byte-order mark.
    if (starts_with("\xEF\xBB\xBF")) {
        m_pos = 3;
    }
    // Every node but the root's text needs a '<' nearby, so this bounds the node count.
    size_t tags = 0;
    for (char c : m_in) {
        tags += c == '<';
    }
    nodes.reserve(tags + 1);
    // The last id is the parent of whatever comes next. Between tags this stack and binding_counts
    // have the same length.
    std::vector<uint32_t> open;         // element ids
    std::vector<size_t> binding_counts; // bindings in force before each open element
    while (m_pos < m_in.size()) {
        if (m_in[m_pos] != '<') {
            size_t end = m_in.find('<', m_pos);
            if (end == std::string_view::npos) {
                end = m_in.size();
            }
            std::string_view raw = m_in.substr(m_pos, end - m_pos);
            m_pos = end;
            // Outside the root only literal whitespace may appear. The text is not decoded here,
            // so even &#32; is refused because of its ampersand.
            if (open.empty()) {
                for (char c : raw) {
                    if (!is_space(c)) {
                        return make_error("XML: text outside the root element");
                    }
                }
                continue;
            }
            XmlNode t;
            t.kind = XmlNode::Kind::Text;
            if (auto r = decode(raw, t.text, false); !r) {
                return r.error();
            }
            // The size before the push is the id the new node will get, so the link has to be made
            // first.
            nodes[open.back()].children.push_back(static_cast<uint32_t>(nodes.size()));
            nodes.push_back(std::move(t));
            continue;
        }
        if (starts_with("<!--")) {
            // The search starts behind the four opening characters, so the dashes of <!--> are not
            // taken for the end as well. A comment leaves no node, and text on its two sides
            // becomes two text nodes.
            size_t end = m_in.find("-->", m_pos + 4);
            if (end == std::string_view::npos) {
                return make_error("XML: unterminated comment");
            }
            m_pos = end + 3;
            continue;
        }
        if (starts_with("<![CDATA[")) {
            size_t end = m_in.find("]]>", m_pos + 9);
            if (end == std::string_view::npos || open.empty()) {
                return make_error("XML: misplaced or unterminated CDATA section");
            }
            XmlNode t;
            t.kind = XmlNode::Kind::Text;
            // CDATA content is copied without decoding, so &amp; stays five characters. For
            // <![CDATA[ab]]> at position 0, end is 11 and 11 - 0 - 9 = 2 characters are taken.
            t.text = std::string(m_in.substr(m_pos + 9, end - m_pos - 9));
            nodes[open.back()].children.push_back(static_cast<uint32_t>(nodes.size()));
            nodes.push_back(std::move(t));
            m_pos = end + 3;
            continue;
        }
        // Has to come after the comment and CDATA tests, since both of those also begin with these
        // two characters.
        if (starts_with("<!")) {
            // DOCTYPE and the like: refusing them rules out entity expansion and external
            // resources entirely.
            return make_error("XML: document type declarations are not allowed");
        }
        // The XML declaration is skipped here too, so an encoding named in it has no effect.
        if (starts_with("<?")) {
            size_t end = m_in.find("?>", m_pos + 2);
            if (end == std::string_view::npos) {
                return make_error("XML: unterminated processing instruction");
            }
            m_pos = end + 2;
            continue;
        }
        if (starts_with("</")) {
            m_pos += 2;
            std::string_view qname = name();
            skip_space();
            if (m_pos >= m_in.size() || m_in[m_pos] != '>') {
                return make_error("XML: bad end tag");
            }
            ++m_pos;
            if (open.empty()) {
                return make_error("XML: end tag without start tag");
            }
            // Qualified names are not kept, so compare the resolved name instead.
            size_t colon = qname.find(':');
            std::string_view prefix = colon == std::string_view::npos ? "" : qname.substr(0, colon);
            std::string_view local =
                colon == std::string_view::npos ? qname : qname.substr(colon + 1);
            // Resolve before the bindings are cut back, because the end tag may use a prefix that
            // its own start tag declared.
            const std::string* uri = lookup(prefix);
            const XmlNode& top = nodes[open.back()];
            if (top.local != local ||
                (uri ? std::string_view(*uri) : std::string_view()) != top.ns) {
                return make_error("XML: mismatched end tag </" + std::string(qname) + ">");
            }
            open.pop_back();
            m_bindings.resize(binding_counts.back());
            binding_counts.pop_back();
            continue;
        }
        // Start tag.
        ++m_pos;
        std::string_view qname = name();
        if (qname.empty()) {
            return make_error("XML: bad start tag");
        }
        if (open.empty() && root != XmlDocument::NONE) {
            return make_error("XML: more than one root element");
        }
        if (open.size() >= MAX_DEPTH) {
            return make_error("XML: elements nested too deeply");
        }
        std::vector<RawAttr>& raw_attrs = m_raw_attrs;
        // The values from the previous tag were moved out but their slots remain. Clearing drops
        // them and keeps the capacity.
        raw_attrs.clear();
        // Must be noted before the loop below adds this element's own declarations, or they would
        // outlive the element.
        binding_counts.push_back(m_bindings.size());
        bool self_closing = false;
        for (;;) {
            skip_space();
            if (m_pos >= m_in.size()) {
                return make_error("XML: unterminated start tag");
            }
            if (m_in[m_pos] == '>') {
                ++m_pos;
                break;
            }
            if (starts_with("/>")) {
                m_pos += 2;
                self_closing = true;
                break;
            }
            std::string_view aname = name();
            skip_space();
            // An empty name covers characters that name() cannot pass, such as a lone slash.
            // Returning here means the loop consumes input on each turn or ends.
            if (aname.empty() || m_pos >= m_in.size() || m_in[m_pos] != '=') {
                return make_error("XML: bad attribute");
            }
            ++m_pos;
            skip_space();
            if (m_pos >= m_in.size() || (m_in[m_pos] != '"' && m_in[m_pos] != '\'')) {
                return make_error("XML: attribute value not quoted");
            }
            char quote = m_in[m_pos++];
            // Looks for the same quote that opened the value, so the other kind may appear inside
            // it.
            size_t end = m_in.find(quote, m_pos);
            if (end == std::string_view::npos) {
                return make_error("XML: unterminated attribute value");
            }
            RawAttr a{aname, {}};
            if (auto r = decode(m_in.substr(m_pos, end - m_pos), a.value, true); !r) {
                return r.error();
            }
            m_pos = end + 1;
            // Declarations become bindings and are not listed among the node's attributes. Both
            // forms keep the decoded value as the URI.
            if (aname == "xmlns") {
                m_bindings.push_back({"", a.value});
            } else if (aname.substr(0, 6) == "xmlns:") {
                m_bindings.push_back({std::string(aname.substr(6)), a.value});
            } else {
                raw_attrs.push_back(std::move(a));
            }
        }
        XmlNode el;
        size_t colon = qname.find(':');
        std::string_view prefix = colon == std::string_view::npos ? "" : qname.substr(0, colon);
        el.local = std::string(colon == std::string_view::npos ? qname : qname.substr(colon + 1));
        // An element without a prefix takes the default namespace if one is in force and otherwise
        // keeps an empty one. Only a prefix that was written but not bound is an error.
        if (const std::string* uri = lookup(prefix)) {
            el.ns = intern(*uri);
        } else if (!prefix.empty()) {
            return make_error("XML: undeclared prefix " + std::string(prefix));
        }
        el.attributes.reserve(raw_attrs.size()); // exact: the reader's caps count attributes
        for (auto& a : raw_attrs) {
            XmlAttribute attr;
            size_t c = a.qname.find(':');
            // The default namespace does not apply to attributes, so unlike an element, an
            // unprefixed name is not looked up.
            if (c == std::string_view::npos) {
                attr.local = std::string(a.qname);
            } else {
                std::string_view p = a.qname.substr(0, c);
                attr.local = std::string(a.qname.substr(c + 1));
                // Tested before the bindings, so a declaration in the document cannot change what
                // this prefix means on attributes.
                if (p == "xml") {
                    attr.ns = XML_NS;
                } else if (const std::string* uri = lookup(p)) {
                    attr.ns = intern(*uri);
                } else {
                    return make_error("XML: undeclared prefix " + std::string(p));
                }
            }
            attr.value = std::move(a.value);
            el.attributes.push_back(std::move(attr));
        }
        auto id = static_cast<uint32_t>(nodes.size());
        if (open.empty()) {
            root = id;
        } else {
            nodes[open.back()].children.push_back(id);
        }
        nodes.push_back(std::move(el));
        // A self-closing element is not put on the open stack and has no end tag, so its bindings
        // are dropped here.
        if (self_closing) {
            m_bindings.resize(binding_counts.back());
            binding_counts.pop_back();
        } else {
            open.push_back(id);
        }
    }
    if (!open.empty()) {
        return make_error("XML: document ends inside an element");
    }
    // Reached by empty input and by input that holds only whitespace, comments or processing
    // instructions.
    if (root == XmlDocument::NONE) {
        return make_error("XML: no root element");
    }
    return {};
}

} // namespace

// The parser fills the new document's vectors directly, and the fresh document supplies the NONE
// root that run relies on. On an error the half-built document is discarded.
Result<XmlDocument> XmlDocument::parse(std::string_view text) {
    XmlDocument doc;
    Parser parser(text, doc.m_namespaces);
    auto r = parser.run(doc.m_nodes, doc.m_root);
    if (!r) {
        return r.error();
    }
    return doc;
}

// The kind is tested because a text node has an empty name and namespace, which would otherwise
// match empty arguments.
bool XmlDocument::is(uint32_t id, std::string_view ns, std::string_view local) const {
    const XmlNode& n = m_nodes[id];
    return n.kind == XmlNode::Kind::Element && n.local == local && n.ns == ns;
}

// With two attributes of the same local name, such as id and r:id, the first in document order
// wins. The pointer is into the document's own storage.
const std::string* XmlDocument::attribute(uint32_t id, std::string_view local) const {
    for (const auto& a : m_nodes[id].attributes) {
        if (a.local == local) {
            return &a.value;
        }
    }
    return nullptr;
}

// The view refers to the document or to the caller's fallback, so the fallback must outlive it. An
// attribute that is present but empty gives an empty view, not the fallback.
std::string_view XmlDocument::attribute_or(uint32_t id, std::string_view local,
                                           std::string_view fallback) const {
    const std::string* v = attribute(id, local);
    return v ? std::string_view(*v) : fallback;
}

// Looks at direct children only. NONE is not a valid id, so a caller must test for it before
// passing the result to another lookup.
uint32_t XmlDocument::child(uint32_t id, std::string_view ns, std::string_view local) const {
    for (uint32_t c : m_nodes[id].children) {
        if (is(c, ns, local)) {
            return c;
        }
    }
    return NONE;
}

std::string XmlDocument::text_content(uint32_t id) const {
    std::string out;
    // Iterative walk; the tree depth is capped at parse time anyway.
    std::vector<std::pair<uint32_t, size_t>> stack{{id, 0}};
    // A stack entry holds a node and the index of its next child. For <a>x<b>y</b>z</a> the walk
    // adds x, goes down into b for y, returns to a and adds z, giving xyz.
    while (!stack.empty()) {
        auto& [n, i] = stack.back();
        const XmlNode& node = m_nodes[n];
        if (node.kind == XmlNode::Kind::Text) {
            out += node.text;
            stack.pop_back();
            continue;
        }
        if (i >= node.children.size()) {
            stack.pop_back();
            continue;
        }
        // The child id is copied and the index advanced before the push, which may move the stack
        // and leave n and i dangling.
        uint32_t c = node.children[i++];
        stack.push_back({c, 0});
    }
    return out;
}

} // namespace lumadoc::engine
