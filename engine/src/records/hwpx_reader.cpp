#include "records/hwpx_reader.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <charconv>
#include <cstdlib>
#include <limits>
#include <string>

#include "container/xml.hpp"
#include "model/limits.hpp"
#include "model/unicode.hpp"

namespace lumadoc::engine {
namespace {

const std::string NS_PARAGRAPH = "http://www.hancom.co.kr/hwpml/2011/paragraph";
const std::string NS_SECTION = "http://www.hancom.co.kr/hwpml/2011/section";
const std::string NS_HEAD = "http://www.hancom.co.kr/hwpml/2011/head";
const std::string NS_CORE = "http://www.hancom.co.kr/hwpml/2011/core";
const std::string NS_OPF = "http://www.idpf.org/2007/opf/";
const std::string NS_UNIT_CHAR = "http://www.hancom.co.kr/hwpml/2016/HwpUnitChar";

constexpr uint32_t NONE = XmlDocument::NONE;
// Same bound as the binary reader: nested tables and text boxes.
constexpr int MAX_NESTING = 24;
// Reference lists are indexed by id; ids beyond this are not real documents.
constexpr int64_t MAX_LIST_ID = 65535;
constexpr int MAX_SECTIONS = 4096;

// Widths of the fixed border-line table, in 1/100 mm, indexed like the binary BORDER_FILL
// width byte.
constexpr int BORDER_WIDTHS[] = {10, 12, 15,  20,  25,  30,  40,  50,
                                 60, 70, 100, 150, 200, 300, 400, 500};

int64_t to_int(std::string_view s, int64_t fallback = 0) {
    int64_t v = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    return ec == std::errc() ? v : fallback;
}

template <typename T> T clamp_to(int64_t v) {
    return static_cast<T>(
        std::clamp<int64_t>(v, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
}

uint32_t parse_color(std::string_view s) {
    if (s.size() < 7 || s[0] != '#') {
        return NO_COLOR;
    }
    // "#RRGGBB", or "#AARRGGBB" with alpha in front.
    std::string_view hex = s.substr(s.size() - 6);
    uint32_t v = 0;
    auto [ptr, ec] = std::from_chars(hex.data(), hex.data() + hex.size(), v, 16);
    return ec == std::errc() && ptr == hex.data() + hex.size() ? v : NO_COLOR;
}


// Decimal numbers as the package writes them ("1.645579", "-0.5", "1e-3"); locale-free.
double to_double(std::string_view s) {
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) {
        negative = s[i] == '-';
        ++i;
    }
    double value = 0;
    bool digits = false;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        value = value * 10 + (s[i] - '0');
        digits = true;
    }
    if (i < s.size() && s[i] == '.') {
        double scale = 0.1;
        for (++i; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
            value += (s[i] - '0') * scale;
            scale /= 10;
            digits = true;
        }
    }
    if (digits && i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        size_t from = i + 1 < s.size() && s[i + 1] == '+' ? i + 2 : i + 1;
        int64_t exponent = to_int(s.substr(std::min(from, s.size())), 0);
        exponent = std::clamp<int64_t>(exponent, -300, 300);
        value *= std::pow(10.0, static_cast<double>(exponent));
    }
    if (!digits || !std::isfinite(value)) {
        return 0;
    }
    return negative ? -value : value;
}

// Outline styles in the binary numbering, which draws "DOT" as value 2.
uint8_t line_style(std::string_view s) {
    static constexpr std::pair<std::string_view, uint8_t> STYLES[] = {
        {"NONE", 0},         {"SOLID", 1},        {"DOT", 2},         {"DASH", 3},
        {"DASH_DOT", 4},     {"DASH_DOT_DOT", 5}, {"LONG_DASH", 6},   {"CIRCLE", 7},
        {"DOUBLE_SLIM", 8},  {"SLIM_THICK", 9},   {"THICK_SLIM", 10}, {"SLIM_THICK_SLIM", 11}};
    for (const auto& [name, value] : STYLES) {
        if (s == name) {
            return value;
        }
    }
    return 1;
}

uint8_t arrow_style(std::string_view s) {
    static constexpr std::pair<std::string_view, uint8_t> STYLES[] = {
        {"NORMAL", 0},        {"ARROW", 1},   {"SPEAR", 2}, {"CONCAVE_ARROW", 3},
        {"EMPTY_DIAMOND", 4}, {"EMPTY_CIRCLE", 5}, {"EMPTY_BOX", 6}, {"FILLED_DIAMOND", 4},
        {"FILLED_CIRCLE", 5}, {"FILLED_BOX", 6}};
    for (const auto& [name, value] : STYLES) {
        if (s == name) {
            return value;
        }
    }
    return 0;
}

uint8_t arrow_size(std::string_view s) {
    static constexpr std::string_view SIZES[] = {
        "SMALL_SMALL",  "SMALL_MEDIUM",  "SMALL_LARGE", "MEDIUM_SMALL", "MEDIUM_MEDIUM",
        "MEDIUM_LARGE", "LARGE_SMALL",   "LARGE_MEDIUM", "LARGE_LARGE"};
    for (size_t i = 0; i < std::size(SIZES); ++i) {
        if (s == SIZES[i]) {
            return static_cast<uint8_t>(i);
        }
    }
    return 4;
}


char16_t first_unit(std::string_view utf8) {
    std::u16string u = utf8_to_utf16(utf8);
    return u.empty() ? 0 : u[0];
}

uint8_t number_format(std::string_view s) {
    static constexpr std::pair<std::string_view, uint8_t> FORMATS[] = {
        {"DIGIT", 0},          {"CIRCLED_DIGIT", 1},        {"ROMAN_CAPITAL", 2},
        {"ROMAN_SMALL", 3},    {"LATIN_CAPITAL", 4},        {"LATIN_SMALL", 5},
        {"CIRCLED_LATIN_CAPITAL", 6}, {"CIRCLED_LATIN_SMALL", 7}, {"HANGUL_SYLLABLE", 8},
        {"CIRCLED_HANGUL_SYLLABLE", 9}, {"HANGUL_JAMO", 10}, {"CIRCLED_HANGUL_JAMO", 11},
        {"HANGUL_PHONETIC", 12}, {"IDEOGRAPH", 13},         {"CIRCLED_IDEOGRAPH", 14}};
    for (const auto& [name, value] : FORMATS) {
        if (s == name) {
            return value;
        }
    }
    return 0;
}

bool is_form_control(std::string_view name) {
    return name == "btn" || name == "checkBtn" || name == "radioBtn" || name == "edit" ||
           name == "comboBox" || name == "listBox";
}

constexpr int MAX_SHAPE_DEPTH = 16;
constexpr size_t MAX_SHAPE_POINTS = 1u << 16;

uint8_t border_type(std::string_view s) {
    static constexpr std::string_view NAMES[] = {
        "NONE",      "SOLID",  "DASH",        "DOT",        "DASH_DOT",   "DASH_DOT_DOT",
        "LONG_DASH", "CIRCLE", "DOUBLE_SLIM", "SLIM_THICK", "THICK_SLIM", "SLIM_THICK_SLIM"};
    for (size_t i = 0; i < std::size(NAMES); ++i) {
        if (NAMES[i] == s) {
            return static_cast<uint8_t>(i);
        }
    }
    return 1;
}

// Line shapes that draw a strike-out. "3D" is what the writer leaves on runs that have none, and
// NONE or anything unknown draws nothing either.
bool is_drawn_line_shape(std::string_view s) {
    static constexpr std::string_view DRAWN[] = {
        "SOLID",           "DASH",   "DOT",         "DASH_DOT",   "DASH_DOT_DOT",
        "LONG_DASH",       "CIRCLE", "DOUBLE_SLIM", "SLIM_THICK", "THICK_SLIM",
        "SLIM_THICK_SLIM", "WAVE",   "DOUBLE_WAVE"};
    return std::find(std::begin(DRAWN), std::end(DRAWN), s) != std::end(DRAWN);
}

// "0.12 mm" to the nearest entry of the width table. Parsed by hand: floating-point from_chars
// is missing from some standard libraries the engine is built with.
uint8_t border_width_index(std::string_view s) {
    int whole = 0;
    int hundredths = 0;
    size_t i = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9' && whole < 100000; ++i) {
        whole = whole * 10 + (s[i] - '0');
    }
    if (i < s.size() && s[i] == '.') {
        int scale = 10;
        for (++i; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
            hundredths += (s[i] - '0') * scale;
            scale /= 10;
        }
    }
    int value = whole * 100 + hundredths;
    uint8_t best = 0;
    for (size_t k = 1; k < std::size(BORDER_WIDTHS); ++k) {
        if (std::abs(BORDER_WIDTHS[k] - value) < std::abs(BORDER_WIDTHS[best] - value)) {
            best = static_cast<uint8_t>(k);
        }
    }
    return best;
}

template <typename T> void store_at(std::vector<T>& list, int64_t id, T value) {
    if (id < 0 || id > MAX_LIST_ID) {
        return;
    }
    if (list.size() <= static_cast<size_t>(id)) {
        list.resize(static_cast<size_t>(id) + 1);
    }
    list[static_cast<size_t>(id)] = std::move(value);
}

std::string parent_folder(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// The spine lists more than the reader uses: document scripts (JavaScript, sometimes UTF-16,
// sometimes without an extension) sit beside the header and the sections. Only the header and
// the sections are required; damage in any other part must not stop the document.
enum class PartUse { Required, Optional };

// "header.xml" or "sectionN.xml", in any folder.
bool is_header_or_section_name(std::string_view href) {
    std::string_view file = href.substr(href.rfind('/') + 1);
    if (file == "header.xml") {
        return true;
    }
    constexpr std::string_view PREFIX = "section";
    constexpr std::string_view SUFFIX = ".xml";
    if (file.size() <= PREFIX.size() + SUFFIX.size() || !file.starts_with(PREFIX) ||
        !file.ends_with(SUFFIX)) {
        return false;
    }
    std::string_view number =
        file.substr(PREFIX.size(), file.size() - PREFIX.size() - SUFFIX.size());
    return std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A missing media type may still be XML; a declared one says so in its name ("application/xml",
// "text/xml", "...+xml").
bool may_be_xml(std::string_view media_type) {
    if (media_type.empty()) {
        return true;
    }
    std::string lower(media_type);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
    return lower.find("xml") != std::string::npos;
}

// Paragraph margins come in plain HWPUNIT in the HwpUnitChar branch and doubled, like the
// binary format, in the default branch.
enum class MarginUnits { Hwpunit, Doubled };

class HwpxReader {
public:
    explicit HwpxReader(const ZipArchive& zip) : m_zip(zip) {}
    Result<Document> run();

private:
    Result<XmlDocument> load_xml(const std::string& name);
    void read_header(const XmlDocument& x);
    void read_font_faces(const XmlDocument& x, uint32_t list);
    void read_border_fill(const XmlDocument& x, uint32_t el);
    void read_char_pr(const XmlDocument& x, uint32_t el);
    void read_para_pr(const XmlDocument& x, uint32_t el);
    void read_margin_and_spacing(const XmlDocument& x, uint32_t holder, ParaShape& ps,
                                 MarginUnits units);
    Section read_section(const XmlDocument& x);

    std::vector<Paragraph> read_paragraphs(const XmlDocument& x, uint32_t holder, int depth);
    Paragraph read_paragraph(const XmlDocument& x, uint32_t p, int depth);
    void read_run_child(const XmlDocument& x, uint32_t el, Paragraph& p, int depth);
    void add_control(Paragraph& p, char16_t code, uint32_t id, Control c);
    void read_object(const XmlDocument& x, uint32_t el, Control& c, int depth);
    void read_shape(const XmlDocument& x, uint32_t el, Shape& s, int depth);
    uint16_t bin_id_for(std::string_view ref) const;
    void read_section_def(const XmlDocument& x, uint32_t el);
    void read_master_page(std::string_view id);
    ColumnDef read_col_pr(const XmlDocument& x, uint32_t el);

    const ZipArchive& m_zip;
    ReadBudget m_budget;
    Document m_doc;
    std::vector<std::string> m_bin_ids; // manifest ids of BinData items, parallel to bin_data
    std::vector<std::pair<std::string, std::string>> m_parts; // manifest id, resolved path
    Section* m_section = nullptr;
    uint16_t m_footnotes = 0;
    uint16_t m_endnotes = 0;
    bool m_have_section_def = false;
    bool m_have_columns = false;
};

// How a part is named to the reader when it is over a cap.
std::string part_label(std::string_view name) {
    std::string_view file = name.substr(name.rfind('/') + 1);
    if (file == "header.xml") {
        return "문서 정보 XML";
    }
    if (is_header_or_section_name(name)) {
        return "구역 XML";
    }
    return "XML 부분 " + std::string(name);
}

Result<XmlDocument> HwpxReader::load_xml(const std::string& name) {
    const ZipEntry* entry = m_zip.find(name);
    if (entry == nullptr) {
        return make_error("ZIP: no entry named " + name);
    }
    // The size the archive declares is checked before anything is unpacked; a part that
    // inflates past it fails as damaged.
    const std::string label = part_label(name);
    if (auto booked = m_budget.unpack(label, entry->uncompressed_size, MAX_XML_PART_BYTES);
        !booked) {
        return booked.error();
    }
    auto bytes = m_zip.read(*entry);
    if (!bytes) {
        return bytes.error();
    }
    std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    // The tree costs per tag and per attribute; dense markup is refused before it is built.
    size_t tags = 0;
    size_t attributes = 0;
    for (char c : text) {
        tags += c == '<';
        attributes += c == '=';
    }
    if (tags > MAX_XML_TAGS) {
        return too_large(label + " 요소", tags, MAX_XML_TAGS, Measure::Count);
    }
    if (attributes > MAX_XML_ATTRIBUTES) {
        return too_large(label + " 속성", attributes, MAX_XML_ATTRIBUTES, Measure::Count);
    }
    auto doc = XmlDocument::parse(text);
    if (!doc) {
        return make_error(name + ": " + doc.error().message);
    }
    return doc;
}

void HwpxReader::read_font_faces(const XmlDocument& x, uint32_t list) {
    static constexpr std::string_view LANGS[LANGUAGE_SLOTS] = {
        "HANGUL", "LATIN", "HANJA", "JAPANESE", "OTHER", "SYMBOL", "USER"};
    for (uint32_t face : x.node(list).children) {
        if (!x.is(face, NS_HEAD, "fontface")) {
            continue;
        }
        std::string_view lang = x.attribute_or(face, "lang", "");
        auto slot = std::find(std::begin(LANGS), std::end(LANGS), lang) - std::begin(LANGS);
        if (slot >= LANGUAGE_SLOTS) {
            continue;
        }
        for (uint32_t font : x.node(face).children) {
            if (!x.is(font, NS_HEAD, "font")) {
                continue;
            }
            FontFace f;
            f.name = std::string(x.attribute_or(font, "face", ""));
            uint32_t subst = x.child(font, NS_HEAD, "substFont");
            if (subst != NONE) {
                f.substitute = std::string(x.attribute_or(subst, "face", ""));
            }
            store_at(m_doc.fonts[static_cast<size_t>(slot)],
                     to_int(x.attribute_or(font, "id", ""), -1), std::move(f));
        }
    }
}

void HwpxReader::read_border_fill(const XmlDocument& x, uint32_t el) {
    BorderFill bf;
    static constexpr std::string_view SIDES[] = {"leftBorder", "rightBorder", "topBorder",
                                                 "bottomBorder"};
    auto line = [&](uint32_t e) {
        BorderLine l;
        l.type = border_type(x.attribute_or(e, "type", "NONE"));
        l.width = border_width_index(x.attribute_or(e, "width", "0.1 mm"));
        l.color = parse_color(x.attribute_or(e, "color", "#000000"));
        return l;
    };
    for (size_t i = 0; i < 4; ++i) {
        uint32_t e = x.child(el, NS_HEAD, SIDES[i]);
        if (e != NONE) {
            bf.borders[i] = line(e);
        }
    }
    uint32_t diagonal = x.child(el, NS_HEAD, "diagonal");
    if (diagonal != NONE) {
        bf.diagonal = line(diagonal);
    }
    auto drawn = [&](const char* name) {
        uint32_t e = x.child(el, NS_HEAD, name);
        return e != NONE && x.attribute_or(e, "type", "NONE") != "NONE";
    };
    bf.slash = drawn("slash");
    bf.back_slash = drawn("backSlash");
    uint32_t brush = x.child(el, NS_CORE, "fillBrush");
    if (brush != NONE) {
        uint32_t win = x.child(brush, NS_CORE, "winBrush");
        if (win != NONE) {
            bf.fill_color = parse_color(x.attribute_or(win, "faceColor", "none"));
        }
        uint32_t gradation = x.child(brush, NS_CORE, "gradation");
        if (gradation != NONE) {
            std::string_view kind = x.attribute_or(gradation, "type", "LINEAR");
            bf.gradient_kind = kind == "RADIAL" ? 2 : kind == "CONICAL" ? 3 : kind == "SQUARE" ? 4 : 1;
            bf.gradient_angle = clamp_to<int32_t>(to_int(x.attribute_or(gradation, "angle", "0")));
            for (uint32_t c : x.node(gradation).children) {
                if (x.node(c).local == "color" && bf.gradient_colors.size() < 64) {
                    bf.gradient_colors.push_back(parse_color(x.attribute_or(c, "value", "#000000")));
                }
            }
        }
    }
    // Border-fill ids start at 1.
    store_at(m_doc.border_fills, to_int(x.attribute_or(el, "id", ""), 0) - 1, bf);
}

void HwpxReader::read_char_pr(const XmlDocument& x, uint32_t el) {
    static constexpr std::string_view LANGS[LANGUAGE_SLOTS] = {
        "hangul", "latin", "hanja", "japanese", "other", "symbol", "user"};
    CharShape cs;
    cs.base_size = static_cast<int32_t>(to_int(x.attribute_or(el, "height", "1000"), 1000));
    if (cs.base_size <= 0) {
        cs.base_size = 1000;
    }
    cs.text_color = parse_color(x.attribute_or(el, "textColor", "#000000"));
    cs.shade_color = parse_color(x.attribute_or(el, "shadeColor", "none"));
    cs.border_fill_id = clamp_to<uint16_t>(to_int(x.attribute_or(el, "borderFillIDRef", "0")));
    for (uint32_t c : x.node(el).children) {
        const XmlNode& n = x.node(c);
        if (n.kind != XmlNode::Kind::Element || n.ns != NS_HEAD) {
            continue;
        }
        for (size_t s = 0; s < LANGUAGE_SLOTS; ++s) {
            int64_t v = to_int(x.attribute_or(c, LANGS[s], ""), INT64_MIN);
            if (v == INT64_MIN) {
                continue;
            }
            if (n.local == "fontRef") {
                cs.font_ids[s] = clamp_to<uint16_t>(v);
            } else if (n.local == "ratio") {
                cs.width_ratio[s] = clamp_to<uint8_t>(v);
            } else if (n.local == "spacing") {
                cs.spacing[s] = clamp_to<int8_t>(v);
            } else if (n.local == "relSz") {
                cs.relative_size[s] = clamp_to<uint8_t>(v);
            } else if (n.local == "offset") {
                cs.offset[s] = clamp_to<int8_t>(v);
            }
        }
        if (n.local == "outline") {
            cs.outline = x.attribute_or(c, "type", "NONE") != "NONE";
        } else if (n.local == "shadow") {
            cs.shadow = x.attribute_or(c, "type", "NONE") != "NONE";
            uint32_t color = parse_color(x.attribute_or(c, "color", "#B2B2B2"));
            cs.shadow_color = color == NO_COLOR ? 0xB2B2B2 : color;
            cs.shadow_x = clamp_to<int8_t>(to_int(x.attribute_or(c, "offsetX", "10")));
            cs.shadow_y = clamp_to<int8_t>(to_int(x.attribute_or(c, "offsetY", "10")));
        }
        if (n.local == "bold") {
            cs.bold = true;
        } else if (n.local == "italic") {
            cs.italic = true;
        } else if (n.local == "supscript") {
            cs.superscript = true;
        } else if (n.local == "subscript") {
            cs.subscript = true;
        } else if (n.local == "underline") {
            std::string_view type = x.attribute_or(c, "type", "NONE");
            cs.underline = type == "BOTTOM" ? UnderlinePosition::Below
                           : type == "TOP"  ? UnderlinePosition::Above
                                            : UnderlinePosition::None;
            cs.underline_color = parse_color(x.attribute_or(c, "color", "#000000"));
        } else if (n.local == "strikeout") {
            cs.strike_out = is_drawn_line_shape(x.attribute_or(c, "shape", "NONE"));
            cs.strike_color = parse_color(x.attribute_or(c, "color", "#000000"));
        }
    }
    store_at(m_doc.char_shapes, to_int(x.attribute_or(el, "id", ""), -1), cs);
}

void HwpxReader::read_margin_and_spacing(const XmlDocument& x, uint32_t holder, ParaShape& ps,
                                         MarginUnits units) {
    for (uint32_t c : x.node(holder).children) {
        if (x.is(c, NS_HEAD, "margin")) {
            for (uint32_t m : x.node(c).children) {
                const XmlNode& n = x.node(m);
                if (n.kind != XmlNode::Kind::Element) {
                    continue;
                }
                auto v = static_cast<int32_t>(to_int(x.attribute_or(m, "value", "0")));
                if (units == MarginUnits::Doubled) {
                    v /= 2;
                }
                if (n.local == "intent") {
                    ps.indent = v;
                } else if (n.local == "left") {
                    ps.left_margin = v;
                } else if (n.local == "right") {
                    ps.right_margin = v;
                } else if (n.local == "prev") {
                    ps.space_before = v;
                } else if (n.local == "next") {
                    ps.space_after = v;
                }
            }
        } else if (x.is(c, NS_HEAD, "lineSpacing")) {
            std::string_view type = x.attribute_or(c, "type", "PERCENT");
            ps.line_spacing_kind = type == "FIXED"           ? LineSpacingKind::Fixed
                                   : type == "BETWEEN_LINES" ? LineSpacingKind::SpaceOnly
                                   : type == "AT_LEAST"      ? LineSpacingKind::AtLeast
                                                             : LineSpacingKind::Percent;
            ps.line_spacing = static_cast<int32_t>(to_int(x.attribute_or(c, "value", "160")));
        }
    }
}

void HwpxReader::read_para_pr(const XmlDocument& x, uint32_t el) {
    ParaShape ps;
    for (uint32_t c : x.node(el).children) {
        const XmlNode& n = x.node(c);
        if (n.kind != XmlNode::Kind::Element) {
            continue;
        }
        if (x.is(c, NS_HEAD, "align")) {
            std::string_view h = x.attribute_or(c, "horizontal", "JUSTIFY");
            ps.alignment = h == "LEFT"               ? Alignment::Left
                           : h == "RIGHT"            ? Alignment::Right
                           : h == "CENTER"           ? Alignment::Center
                           : h == "DISTRIBUTE"       ? Alignment::Distribute
                           : h == "DISTRIBUTE_SPACE" ? Alignment::Divide
                                                     : Alignment::Justify;
        } else if (x.is(c, NS_HEAD, "heading")) {
            std::string_view type = x.attribute_or(c, "type", "NONE");
            ps.heading_kind = type == "OUTLINE"  ? 1
                              : type == "NUMBER" ? 2
                              : type == "BULLET" ? 3
                                                 : 0;
            ps.numbering_id = clamp_to<uint16_t>(to_int(x.attribute_or(c, "idRef", "0")));
            ps.heading_level = clamp_to<uint8_t>(to_int(x.attribute_or(c, "level", "0")));
        } else if (x.is(c, NS_HEAD, "breakSetting")) {
            ps.keep_with_next = x.attribute_or(c, "keepWithNext", "0") == "1";
            ps.keep_lines = x.attribute_or(c, "keepLines", "0") == "1";
            ps.page_break_before = x.attribute_or(c, "pageBreakBefore", "0") == "1";
        } else if (x.is(c, NS_HEAD, "border")) {
            ps.border_fill_id =
                clamp_to<uint16_t>(to_int(x.attribute_or(c, "borderFillIDRef", "0")));
            const char* sides[] = {"offsetLeft", "offsetRight", "offsetTop", "offsetBottom"};
            for (size_t i = 0; i < 4; ++i) {
                ps.border_offsets[i] = clamp_to<int16_t>(to_int(x.attribute_or(c, sides[i], "0")));
            }
        } else if (x.is(c, NS_PARAGRAPH, "switch")) {
            // Take the branch written in plain HWPUNIT when present, else the default.
            uint32_t chosen = NONE;
            for (uint32_t branch : n.children) {
                if (x.is(branch, NS_PARAGRAPH, "case") &&
                    x.attribute_or(branch, "required-namespace", "") == NS_UNIT_CHAR) {
                    chosen = branch;
                    break;
                }
            }
            if (chosen != NONE) {
                read_margin_and_spacing(x, chosen, ps, MarginUnits::Hwpunit);
            } else if (uint32_t d = x.child(c, NS_PARAGRAPH, "default"); d != NONE) {
                read_margin_and_spacing(x, d, ps, MarginUnits::Doubled);
            }
        }
    }
    read_margin_and_spacing(x, el, ps, MarginUnits::Doubled); // files without the switch wrapper
    ps.tab_def_id = clamp_to<uint16_t>(to_int(x.attribute_or(el, "tabPrIDRef", "0")));
    store_at(m_doc.para_shapes, to_int(x.attribute_or(el, "id", ""), -1), ps);
}

void HwpxReader::read_header(const XmlDocument& x) {
    uint32_t ref_list = x.child(x.root(), NS_HEAD, "refList");
    if (ref_list == NONE) {
        return;
    }
    for (uint32_t list : x.node(ref_list).children) {
        const XmlNode& n = x.node(list);
        if (n.kind != XmlNode::Kind::Element || n.ns != NS_HEAD) {
            continue;
        }
        if (n.local == "fontfaces") {
            read_font_faces(x, list);
            continue;
        }
        for (uint32_t el : n.children) {
            if (x.is(el, NS_HEAD, "borderFill")) {
                read_border_fill(x, el);
            } else if (x.is(el, NS_HEAD, "charPr")) {
                read_char_pr(x, el);
            } else if (x.is(el, NS_HEAD, "paraPr")) {
                read_para_pr(x, el);
            } else if (x.is(el, NS_HEAD, "numbering")) {
                Numbering numbering;
                for (uint32_t h : x.node(el).children) {
                    if (!x.is(h, NS_HEAD, "paraHead") || numbering.levels.size() >= 10) {
                        continue;
                    }
                    NumberingLevel l;
                    l.format = utf8_to_utf16(x.text_content(h));
                    l.number_format = number_format(x.attribute_or(h, "numFormat", "DIGIT"));
                    l.start = clamp_to<uint32_t>(std::min<int64_t>(to_int(x.attribute_or(h, "start", "1")), 100000));
                    l.text_offset = clamp_to<int32_t>(to_int(x.attribute_or(h, "textOffset", "50")));
                    numbering.levels.push_back(std::move(l));
                }
                store_at(m_doc.numberings, to_int(x.attribute_or(el, "id", ""), 0) - 1, numbering);
            } else if (x.is(el, NS_HEAD, "bullet")) {
                Bullet b;
                std::u16string symbol = utf8_to_utf16(x.attribute_or(el, "char", ""));
                if (!symbol.empty() && symbol[0] >= 32) {
                    b.symbol = symbol[0];
                }
                store_at(m_doc.bullets, to_int(x.attribute_or(el, "id", ""), 0) - 1, b);
            } else if (x.is(el, NS_HEAD, "style")) {
                Style s;
                s.name = std::string(x.attribute_or(el, "name", ""));
                s.english_name = std::string(x.attribute_or(el, "engName", ""));
                s.kind = x.attribute_or(el, "type", "PARA") == "CHAR" ? 1 : 0;
                s.para_shape_id =
                    clamp_to<uint16_t>(to_int(x.attribute_or(el, "paraPrIDRef", "0")));
                s.char_shape_id =
                    clamp_to<uint16_t>(to_int(x.attribute_or(el, "charPrIDRef", "0")));
                store_at(m_doc.styles, to_int(x.attribute_or(el, "id", ""), -1), s);
            }
        }
    }
}

ColumnDef HwpxReader::read_col_pr(const XmlDocument& x, uint32_t el) {
    ColumnDef c;
    std::string_view type = x.attribute_or(el, "type", "NEWSPAPER");
    c.kind = type == "BalancedNewspaper" || type == "BALANCED_NEWSPAPER" ? ColumnKind::Distributed
             : type == "PARALLEL"                                        ? ColumnKind::Parallel
                                                                         : ColumnKind::Normal;
    c.count = clamp_to<uint16_t>(std::max<int64_t>(to_int(x.attribute_or(el, "colCount", "1")), 1));
    c.same_width = x.attribute_or(el, "sameSz", "1") == "1";
    c.gap = static_cast<int32_t>(to_int(x.attribute_or(el, "sameGap", "0")));
    for (uint32_t k : x.node(el).children) {
        if (x.is(k, NS_PARAGRAPH, "colLine")) {
            c.separator.type = border_type(x.attribute_or(k, "type", "NONE"));
            c.separator.width = border_width_index(x.attribute_or(k, "width", "0.1 mm"));
            c.separator.color = parse_color(x.attribute_or(k, "color", "#000000"));
        } else if (x.is(k, NS_PARAGRAPH, "colSz") && !c.same_width) {
            c.widths.push_back(static_cast<int32_t>(to_int(x.attribute_or(k, "width", "0"))));
            c.gaps.push_back(static_cast<int32_t>(to_int(x.attribute_or(k, "gap", "0"))));
        }
    }
    return c;
}

// Master pages live in parts of their own, named by manifest id; a missing or damaged one is
// left out rather than failing the document.
void HwpxReader::read_master_page(std::string_view id) {
    for (const auto& [item, path] : m_parts) {
        if (item != id || m_zip.find(path) == nullptr) {
            continue;
        }
        auto part = load_xml(path);
        if (!part) {
            return;
        }
        const XmlDocument& x = part.value();
        std::string_view type = x.attribute_or(x.root(), "type", "BOTH");
        size_t slot = type == "EVEN" ? size_t(PageApply::Even)
                      : type == "ODD" ? size_t(PageApply::Odd)
                                      : size_t(PageApply::Both);
        uint32_t sub = x.child(x.root(), NS_PARAGRAPH, "subList");
        if (sub != NONE) {
            m_section->master_pages[slot] = read_paragraphs(x, sub, 1);
        }
        return;
    }
}

void HwpxReader::read_section_def(const XmlDocument& x, uint32_t el) {
    if (m_have_section_def) {
        return;
    }
    m_have_section_def = true;
    if (int64_t outline = to_int(x.attribute_or(el, "outlineShapeIDRef", "0")); outline > 0) {
        m_section->outline_numbering_id = clamp_to<uint16_t>(outline);
    }
    for (uint32_t k : x.node(el).children) {
        if (x.is(k, NS_PARAGRAPH, "masterPage")) {
            read_master_page(x.attribute_or(k, "idRef", ""));
        }
    }
    for (uint32_t k : x.node(el).children) {
        if (!x.is(k, NS_PARAGRAPH, "pageBorderFill")) {
            continue;
        }
        std::string_view type = x.attribute_or(k, "type", "BOTH");
        size_t slot = type == "EVEN" ? size_t(PageApply::Even)
                      : type == "ODD" ? size_t(PageApply::Odd)
                                      : size_t(PageApply::Both);
        PageBorder& b = m_section->page_borders[slot];
        b.border_fill_id = clamp_to<uint16_t>(to_int(x.attribute_or(k, "borderFillIDRef", "0")));
        b.from_paper = x.attribute_or(k, "textBorder", "PAPER") == "PAPER";
        if (uint32_t o = x.child(k, NS_PARAGRAPH, "offset"); o != NONE) {
            const char* sides[] = {"left", "right", "top", "bottom"};
            for (size_t i = 0; i < 4; ++i) {
                b.offsets[i] = clamp_to<int16_t>(to_int(x.attribute_or(o, sides[i], "0")));
            }
        }
    }
    for (const char* name : {"footNotePr", "endNotePr"}) {
        uint32_t pr = x.child(el, NS_PARAGRAPH, name);
        if (pr == NONE) {
            continue;
        }
        NoteShape& n = name[0] == 'f' ? m_section->footnote_shape : m_section->endnote_shape;
        if (uint32_t f = x.child(pr, NS_PARAGRAPH, "autoNumFormat"); f != NONE) {
            n.prefix = first_unit(x.attribute_or(f, "prefixChar", ""));
            n.suffix = first_unit(x.attribute_or(f, "suffixChar", ")"));
        }
        if (uint32_t line = x.child(pr, NS_PARAGRAPH, "noteLine"); line != NONE) {
            int64_t length = to_int(x.attribute_or(line, "length", "-1"));
            n.separator_length = length < 0 || length > 59528 ? 14173 : static_cast<int32_t>(length);
            n.line_style = line_style(x.attribute_or(line, "type", "SOLID"));
            n.line_color = parse_color(x.attribute_or(line, "color", "#000000"));
        }
        if (uint32_t sp = x.child(pr, NS_PARAGRAPH, "noteSpacing"); sp != NONE) {
            n.space_between = std::max<int32_t>(clamp_to<int32_t>(to_int(x.attribute_or(sp, "betweenNotes", "283"))), 0);
            n.space_below = std::max<int32_t>(clamp_to<int32_t>(to_int(x.attribute_or(sp, "belowLine", "567"))), 0);
            n.space_above = std::max<int32_t>(clamp_to<int32_t>(to_int(x.attribute_or(sp, "aboveLine", "850"))), 0);
        }
    }
    uint32_t start = x.child(el, NS_PARAGRAPH, "startNum");
    if (start != NONE) {
        m_section->starting_page_number =
            clamp_to<uint16_t>(to_int(x.attribute_or(start, "page", "0")));
    }
    uint32_t page = x.child(el, NS_PARAGRAPH, "pagePr");
    if (page == NONE) {
        return;
    }
    PageDef& pd = m_section->page;
    auto u = [&](uint32_t e, std::string_view name, uint32_t fallback) {
        return clamp_to<uint32_t>(to_int(x.attribute_or(e, name, ""), fallback));
    };
    pd.width = u(page, "width", pd.width);
    pd.height = u(page, "height", pd.height);
    // Portrait pages are marked WIDELY and landscape ones NARROWLY.
    pd.landscape = x.attribute_or(page, "landscape", "WIDELY") == "NARROWLY";
    uint32_t m = x.child(page, NS_PARAGRAPH, "margin");
    if (m != NONE) {
        pd.margin_left = u(m, "left", pd.margin_left);
        pd.margin_right = u(m, "right", pd.margin_right);
        pd.margin_top = u(m, "top", pd.margin_top);
        pd.margin_bottom = u(m, "bottom", pd.margin_bottom);
        pd.margin_header = u(m, "header", pd.margin_header);
        pd.margin_footer = u(m, "footer", pd.margin_footer);
        pd.gutter = u(m, "gutter", pd.gutter);
    }
    if (pd.width == 0 || pd.height == 0) {
        pd = PageDef{};
    }
}

void HwpxReader::add_control(Paragraph& p, char16_t code, uint32_t id, Control c) {
    c.ctrl_id = id;
    c.position = static_cast<uint32_t>(p.text.size());
    // Same eight-unit slot as the binary text, so positions agree between the two formats.
    p.text.push_back(code);
    p.text.push_back(static_cast<char16_t>(id & 0xFFFF));
    p.text.push_back(static_cast<char16_t>(id >> 16));
    p.text.append(4, u'\0');
    p.text.push_back(code);
    if (has_control_object(code)) {
        p.controls.push_back(std::move(c));
    }
}


uint16_t HwpxReader::bin_id_for(std::string_view ref) const {
    for (size_t b = 0; b < m_bin_ids.size(); ++b) {
        if (m_bin_ids[b] == ref) {
            return static_cast<uint16_t>(b + 1);
        }
    }
    return 0;
}

// The drawing part of an object element: geometry, outline, fill, text and, for groups, the
// child shapes.
void HwpxReader::read_shape(const XmlDocument& x, uint32_t el, Shape& s, int depth) {
    const std::string& name = x.node(el).local;
    s.type = name == "pic"                                 ? ShapeType::Picture
             : name == "rect"                              ? ShapeType::Rectangle
             : name == "ellipse"                           ? ShapeType::Ellipse
             : name == "arc"                               ? ShapeType::Arc
             : name == "line" || name == "connectLine"     ? ShapeType::Line
             : name == "polygon"                           ? ShapeType::Polygon
             : name == "curve"                             ? ShapeType::Curve
             : name == "container"                         ? ShapeType::Group
             : name == "ole"                               ? ShapeType::Ole
             : name == "textart"                           ? ShapeType::TextArt
             : is_form_control(name)                       ? ShapeType::Form
                                                           : ShapeType::Other;
    auto i32 = [&](uint32_t e, std::string_view attr) {
        return clamp_to<int32_t>(to_int(x.attribute_or(e, attr, "0")));
    };
    auto point = [&](uint32_t e) { return ShapePoint{i32(e, "x"), i32(e, "y")}; };
    auto matrix = [&](uint32_t e) {
        Affine m;
        m.a = to_double(x.attribute_or(e, "e1", "1"));
        m.c = to_double(x.attribute_or(e, "e2", "0"));
        m.e = to_double(x.attribute_or(e, "e3", "0"));
        m.b = to_double(x.attribute_or(e, "e4", "0"));
        m.d = to_double(x.attribute_or(e, "e5", "1"));
        m.f = to_double(x.attribute_or(e, "e6", "0"));
        return m;
    };
    if (s.type == ShapeType::Rectangle) {
        s.round_ratio = clamp_to<uint8_t>(i32(el, "ratio"));
    } else if (s.type == ShapeType::Arc) {
        std::string_view kind = x.attribute_or(el, "type", "NORMAL");
        s.arc_kind = kind == "PIE" ? 1 : kind == "CHORD" ? 2 : 0;
    }
    bool flip_h = false;
    bool flip_v = false;
    bool have_line = false;
    Affine transform;
    bool have_transform = false;
    std::array<ShapePoint, 4> corners{};
    int corner_count = 0;
    ShapePoint center, axis1, axis2;
    bool closed_curve = false;
    for (uint32_t k : x.node(el).children) {
        const XmlNode& n = x.node(k);
        if (n.kind != XmlNode::Kind::Element) {
            continue;
        }
        const std::string& local = n.local;
        if (local == "orgSz") {
            s.original_width = std::max(i32(k, "width"), 0);
            s.original_height = std::max(i32(k, "height"), 0);
        } else if (local == "flip") {
            flip_h = x.attribute_or(k, "horizontal", "0") == "1";
            flip_v = x.attribute_or(k, "vertical", "0") == "1";
        } else if (local == "renderingInfo") {
            // A translation, then scale and rotation pairs from the shape outwards.
            Affine m;
            Affine scale;
            size_t pairs = 0;
            for (uint32_t part : n.children) {
                const std::string& pl = x.node(part).local;
                if (pl == "transMatrix") {
                    m = matrix(part);
                } else if (pl == "scaMatrix") {
                    scale = matrix(part);
                } else if (pl == "rotMatrix" && pairs < 64) {
                    m = matrix(part).then(scale).then(m);
                    scale = Affine{};
                    ++pairs;
                }
            }
            transform = m;
            have_transform = true;
        } else if (local == "lineShape") {
            have_line = true;
            s.line.color = parse_color(x.attribute_or(k, "color", "#000000"));
            s.line.width = std::max(i32(k, "width"), 0);
            s.line.style = line_style(x.attribute_or(k, "style", "SOLID"));
            if (s.line.color == NO_COLOR) {
                s.line.style = 0;
            }
            s.line.head = arrow_style(x.attribute_or(k, "headStyle", "NORMAL"));
            s.line.tail = arrow_style(x.attribute_or(k, "tailStyle", "NORMAL"));
            s.line.head_size = arrow_size(x.attribute_or(k, "headSz", "MEDIUM_MEDIUM"));
            s.line.tail_size = arrow_size(x.attribute_or(k, "tailSz", "MEDIUM_MEDIUM"));
            s.line.head_filled = x.attribute_or(k, "headfill", "1") == "1";
            s.line.tail_filled = x.attribute_or(k, "tailfill", "1") == "1";
        } else if (local == "fillBrush") {
            for (uint32_t b : n.children) {
                const std::string& bl = x.node(b).local;
                if (bl == "winBrush") {
                    s.fill.color = parse_color(x.attribute_or(b, "faceColor", "none"));
                    s.fill.pattern_color = parse_color(x.attribute_or(b, "hatchColor", "none"));
                    std::string_view hatch = x.attribute_or(b, "hatchStyle", "");
                    s.fill.pattern = hatch == "HORIZONTAL"      ? 0
                                     : hatch == "VERTICAL"      ? 1
                                     : hatch == "BACK_SLASH"    ? 2
                                     : hatch == "SLASH"         ? 3
                                     : hatch == "CROSS"         ? 4
                                     : hatch == "CROSS_DIAGONAL" ? 5
                                                                 : -1;
                    s.fill.alpha = clamp_to<uint8_t>(i32(b, "alpha"));
                } else if (bl == "gradation") {
                    Gradient& g = s.fill.gradient;
                    std::string_view kind = x.attribute_or(b, "type", "LINEAR");
                    g.kind = kind == "RADIAL" ? 2 : kind == "CONICAL" ? 3 : kind == "SQUARE" ? 4 : 1;
                    g.angle = i32(b, "angle");
                    g.center_x = i32(b, "centerX");
                    g.center_y = i32(b, "centerY");
                    for (uint32_t c : x.node(b).children) {
                        if (x.node(c).local == "color" && g.colors.size() < 64) {
                            g.colors.push_back(parse_color(x.attribute_or(c, "value", "#000000")));
                        }
                    }
                } else if (bl == "imgBrush") {
                    uint32_t img = x.child(b, NS_CORE, "img");
                    if (img != XmlDocument::NONE) {
                        s.fill.image_bin_id = bin_id_for(x.attribute_or(img, "binaryItemIDRef", ""));
                    }
                }
            }
        } else if (local == "shadow" && x.node(k).ns == NS_PARAGRAPH) {
            std::string_view kind = x.attribute_or(k, "type", "NONE");
            s.shadow.kind = kind == "NONE" ? 0 : 1;
            s.shadow.color = parse_color(x.attribute_or(k, "color", "#B2B2B2"));
            s.shadow.offset_x = i32(k, "offsetX");
            s.shadow.offset_y = i32(k, "offsetY");
            s.shadow.alpha = clamp_to<uint8_t>(i32(k, "alpha"));
        } else if (local == "drawText") {
            uint32_t sub = x.child(k, NS_PARAGRAPH, "subList");
            if (sub != XmlDocument::NONE) {
                std::string_view va = x.attribute_or(sub, "vertAlign", "TOP");
                s.text_vertical_align = va == "CENTER" ? 1 : va == "BOTTOM" ? 2 : 0;
                s.paragraphs = read_paragraphs(x, sub, depth + 1);
            }
            uint32_t margin = x.child(k, NS_PARAGRAPH, "textMargin");
            if (margin != XmlDocument::NONE) {
                s.text_margins = {clamp_to<int16_t>(i32(margin, "left")),
                                  clamp_to<int16_t>(i32(margin, "right")),
                                  clamp_to<int16_t>(i32(margin, "top")),
                                  clamp_to<int16_t>(i32(margin, "bottom"))};
            }
        } else if ((local == "pt0" || local == "pt1" || local == "pt2" || local == "pt3") &&
                   s.type == ShapeType::Rectangle) {
            corners[static_cast<size_t>(local[2] - '0')] = point(k);
            ++corner_count;
        } else if (local == "imgRect") {
            for (uint32_t pt : n.children) {
                const std::string& pl = x.node(pt).local;
                if (pl.size() == 3 && pl[0] == 'p' && pl[1] == 't' && pl[2] >= '0' && pl[2] <= '3') {
                    corners[static_cast<size_t>(pl[2] - '0')] = point(pt);
                    ++corner_count;
                }
            }
        } else if (local == "imgClip") {
            s.picture.crop_left = i32(k, "left");
            s.picture.crop_top = i32(k, "top");
            s.picture.crop_right = i32(k, "right");
            s.picture.crop_bottom = i32(k, "bottom");
        } else if (local == "img" && x.node(k).ns == NS_CORE) {
            s.picture.bin_data_id = bin_id_for(x.attribute_or(k, "binaryItemIDRef", ""));
            s.picture.brightness = clamp_to<int8_t>(i32(k, "bright"));
            s.picture.contrast = clamp_to<int8_t>(i32(k, "contrast"));
            std::string_view effect = x.attribute_or(k, "effect", "REAL_PIC");
            s.picture.effect = effect == "GRAY_SCALE" ? 1 : effect == "BLACK_WHITE" ? 2 : 0;
        } else if (local == "center") {
            center = point(k);
        } else if (local == "ax1") {
            axis1 = point(k);
        } else if (local == "ax2") {
            axis2 = point(k);
        } else if ((local == "startPt" || local == "endPt") && s.points.size() < 2) {
            s.points.push_back(point(k));
        } else if (local == "pt" && s.points.size() < MAX_SHAPE_POINTS) {
            s.points.push_back(point(k));
        } else if (local == "seg" && s.points.size() < MAX_SHAPE_POINTS) {
            // Each segment carries its start and end; curves get their control points from the
            // neighbouring segments, so a cubic is drawn through them.
            bool curve = x.attribute_or(k, "type", "LINE") == "CURVE";
            ShapePoint a{i32(k, "x1"), i32(k, "y1")};
            ShapePoint b{i32(k, "x2"), i32(k, "y2")};
            if (s.points.empty()) {
                s.points.push_back(a);
            }
            s.points.push_back(b);
            s.segments.push_back(curve ? 1 : 0);
        } else if (s.type == ShapeType::Group && depth < MAX_SHAPE_DEPTH &&
                   (local == "pic" || local == "rect" || local == "ellipse" || local == "arc" ||
                    local == "line" || local == "connectLine" || local == "polygon" ||
                    local == "curve" || local == "container" || local == "ole" ||
                    local == "textart")) {
            if (!m_budget.objects()) {
                break;
            }
            Shape child;
            read_shape(x, k, child, depth + 1);
            s.children.push_back(std::move(child));
        }
    }
    m_budget.shape_points(s.points.size());
    closed_curve = x.attribute_or(el, "isClosed", "0") == "1";
    s.closed = s.type == ShapeType::Polygon || closed_curve;
    if (s.type == ShapeType::Rectangle || s.type == ShapeType::Picture) {
        if (corner_count > 0) {
            s.points.assign(corners.begin(), corners.end());
        }
    } else if (s.type == ShapeType::Ellipse || s.type == ShapeType::Arc) {
        s.points = {center, axis1, axis2};
    }
    if (s.type == ShapeType::Picture) {
        s.picture.reverse = x.attribute_or(el, "reverse", "0") == "1";
    }
    if (s.type == ShapeType::Picture && (!have_line || s.line.color == NO_COLOR)) {
        s.line.style = 0;
    }
    if (s.type == ShapeType::TextArt) {
        s.text = std::string(x.attribute_or(el, "text", ""));
    } else if (s.type == ShapeType::Form) {
        s.form_kind = name == "checkBtn"   ? 1
                      : name == "radioBtn" ? 2
                      : name == "edit"     ? 3
                      : name == "comboBox" ? 4
                      : name == "listBox"  ? 5
                                           : 0;
        s.checked = x.attribute_or(el, "value", "") == "CHECKED";
        s.text = std::string(x.attribute_or(el, "caption", ""));
        if (uint32_t t = x.child(el, NS_PARAGRAPH, "text"); t != NONE && s.text.empty()) {
            s.text = x.text_content(t);
        }
        if (s.text.size() > 1024) {
            s.text.resize(1024);
        }
    }
    Affine flipping;
    if (flip_h) {
        flipping.a = -1;
        flipping.e = s.original_width;
    }
    if (flip_v) {
        flipping.d = -1;
        flipping.f = s.original_height;
    }
    s.transform = have_transform ? flipping.then(transform) : flipping;
}

void HwpxReader::read_object(const XmlDocument& x, uint32_t el, Control& c, int depth) {
    auto i32 = [&](uint32_t e, std::string_view name) {
        return static_cast<int32_t>(to_int(x.attribute_or(e, name, "0")));
    };
    c.placement.z_order = i32(el, "zOrder");
    std::string_view wrap = x.attribute_or(el, "textWrap", "SQUARE");
    c.placement.text_wrap = wrap == "TIGHT"              ? 1
                            : wrap == "THROUGH"          ? 2
                            : wrap == "TOP_AND_BOTTOM"   ? 3
                            : wrap == "BEHIND_TEXT"      ? 4
                            : wrap == "IN_FRONT_OF_TEXT" ? 5
                                                         : 0;
    for (uint32_t k : x.node(el).children) {
        const XmlNode& n = x.node(k);
        if (n.kind != XmlNode::Kind::Element) {
            continue;
        }
        if (x.is(k, NS_PARAGRAPH, "sz")) {
            c.placement.width = static_cast<uint32_t>(std::max(i32(k, "width"), 0));
            c.placement.height = static_cast<uint32_t>(std::max(i32(k, "height"), 0));
        } else if (x.is(k, NS_PARAGRAPH, "pos")) {
            c.placement.treat_as_char = x.attribute_or(k, "treatAsChar", "0") == "1";
            std::string_view v = x.attribute_or(k, "vertRelTo", "PARA");
            c.placement.vert_rel_to = v == "PAPER" ? 0 : v == "PAGE" ? 1 : 2;
            std::string_view h = x.attribute_or(k, "horzRelTo", "COLUMN");
            c.placement.horz_rel_to = h == "PAPER" ? 0 : h == "PAGE" ? 1 : h == "COLUMN" ? 2 : 3;
            c.placement.vert_offset = i32(k, "vertOffset");
            c.placement.horz_offset = i32(k, "horzOffset");
            std::string_view va = x.attribute_or(k, "vertAlign", "TOP");
            c.placement.vert_align = va == "CENTER"    ? 1
                                     : va == "BOTTOM"  ? 2
                                     : va == "INSIDE"  ? 3
                                     : va == "OUTSIDE" ? 4
                                                       : 0;
            std::string_view ha = x.attribute_or(k, "horzAlign", "LEFT");
            c.placement.horz_align = ha == "CENTER"    ? 1
                                     : ha == "RIGHT"   ? 2
                                     : ha == "INSIDE"  ? 3
                                     : ha == "OUTSIDE" ? 4
                                                       : 0;
        } else if (x.is(k, NS_PARAGRAPH, "outMargin")) {
            c.placement.outer_margins = {
                clamp_to<int16_t>(i32(k, "left")), clamp_to<int16_t>(i32(k, "right")),
                clamp_to<int16_t>(i32(k, "top")), clamp_to<int16_t>(i32(k, "bottom"))};
        } else if (x.is(k, NS_PARAGRAPH, "inMargin") && c.kind == ControlKind::Table) {
            c.table.inner_margins = {
                clamp_to<int16_t>(i32(k, "left")), clamp_to<int16_t>(i32(k, "right")),
                clamp_to<int16_t>(i32(k, "top")), clamp_to<int16_t>(i32(k, "bottom"))};
        } else if (x.is(k, NS_PARAGRAPH, "tr") && c.kind == ControlKind::Table) {
            for (uint32_t tc : n.children) {
                if (!x.is(tc, NS_PARAGRAPH, "tc")) {
                    continue;
                }
                if (!m_budget.table_cells()) {
                    break;
                }
                TableCell cell;
                cell.border_fill_id = clamp_to<uint16_t>(i32(tc, "borderFillIDRef"));
                cell.header = x.attribute_or(tc, "header", "0") == "1";
                for (uint32_t part : x.node(tc).children) {
                    if (x.is(part, NS_PARAGRAPH, "subList")) {
                        std::string_view va = x.attribute_or(part, "vertAlign", "TOP");
                        cell.vertical_align = va == "CENTER" ? 1 : va == "BOTTOM" ? 2 : 0;
                        cell.paragraphs = read_paragraphs(x, part, depth + 1);
                    } else if (x.is(part, NS_PARAGRAPH, "cellAddr")) {
                        cell.col = clamp_to<uint16_t>(i32(part, "colAddr"));
                        cell.row = clamp_to<uint16_t>(i32(part, "rowAddr"));
                    } else if (x.is(part, NS_PARAGRAPH, "cellSpan")) {
                        cell.col_span =
                            std::max<uint16_t>(clamp_to<uint16_t>(i32(part, "colSpan")), 1);
                        cell.row_span =
                            std::max<uint16_t>(clamp_to<uint16_t>(i32(part, "rowSpan")), 1);
                    } else if (x.is(part, NS_PARAGRAPH, "cellSz")) {
                        cell.width = static_cast<uint32_t>(std::max(i32(part, "width"), 0));
                        cell.height = static_cast<uint32_t>(std::max(i32(part, "height"), 0));
                    } else if (x.is(part, NS_PARAGRAPH, "cellMargin")) {
                        cell.margins = {clamp_to<int16_t>(i32(part, "left")),
                                        clamp_to<int16_t>(i32(part, "right")),
                                        clamp_to<int16_t>(i32(part, "top")),
                                        clamp_to<int16_t>(i32(part, "bottom"))};
                    }
                }
                // Cells without margins of their own take the table's inner margins.
                if (x.attribute_or(tc, "hasMargin", "1") == "0") {
                    cell.margins = c.table.inner_margins;
                }
                c.table.cells.push_back(std::move(cell));
            }
        } else if (x.is(k, NS_PARAGRAPH, "script")) {
            c.script = x.text_content(k);
        } else if (x.is(k, NS_PARAGRAPH, "caption")) {
            std::string_view side = x.attribute_or(k, "side", "BOTTOM");
            c.caption_side = side == "LEFT" ? 0 : side == "RIGHT" ? 1 : side == "TOP" ? 2 : 3;
            c.caption_gap = std::max(i32(k, "gap"), 0);
            c.caption_width = std::max(i32(k, "width"), 0);
            uint32_t sub = x.child(k, NS_PARAGRAPH, "subList");
            if (sub != NONE) {
                c.paragraphs = read_paragraphs(x, sub, depth + 1);
            }
        }
    }
    if (c.kind == ControlKind::Picture || c.kind == ControlKind::Shape) {
        read_shape(x, el, c.shape, depth);
        if (c.shape.original_width == 0 && c.shape.original_height == 0) {
            // Objects without a drawing size of their own (forms, charts, video) fill their box.
            c.shape.original_width = static_cast<int32_t>(std::min<uint32_t>(c.placement.width, 1u << 28));
            c.shape.original_height = static_cast<int32_t>(std::min<uint32_t>(c.placement.height, 1u << 28));
        }
    } else if (c.kind == ControlKind::Equation) {
        c.text_color = parse_color(x.attribute_or(el, "textColor", "#000000"));
        c.base_size = clamp_to<int32_t>(to_int(x.attribute_or(el, "baseUnit", "1000")));
    }
    if (c.kind == ControlKind::Table) {
        c.table.rows = clamp_to<uint16_t>(i32(el, "rowCnt"));
        c.table.cols = clamp_to<uint16_t>(i32(el, "colCnt"));
        c.table.cell_spacing = clamp_to<int16_t>(i32(el, "cellSpacing"));
        c.table.border_fill_id = clamp_to<uint16_t>(i32(el, "borderFillIDRef"));
        c.table.repeat_header = x.attribute_or(el, "repeatHeader", "0") == "1";
    }
}

void HwpxReader::read_run_child(const XmlDocument& x, uint32_t el, Paragraph& p, int depth) {
    const XmlNode& n = x.node(el);
    if (n.kind != XmlNode::Kind::Element || n.ns != NS_PARAGRAPH) {
        return;
    }
    const std::string& name = n.local;
    if (name == "t") {
        for (uint32_t k : n.children) {
            const XmlNode& t = x.node(k);
            if (t.kind == XmlNode::Kind::Text) {
                p.text += utf8_to_utf16(t.text);
                continue;
            }
            if (t.local == "tab") {
                // As the binary format stores a tab: its width in units 1-2, its kind and
                // leader in unit 3.
                size_t at = p.text.size();
                add_control(p, ctrl_char::TAB, 0, {});
                auto width = static_cast<uint32_t>(
                    std::clamp<int64_t>(to_int(x.attribute_or(k, "width", "0")), 0, 1 << 24));
                auto leader = static_cast<uint32_t>(
                    std::clamp<int64_t>(to_int(x.attribute_or(k, "leader", "0")), 0, 255));
                auto type = static_cast<uint32_t>(
                    std::clamp<int64_t>(to_int(x.attribute_or(k, "type", "0")), 0, 255));
                p.text[at + 1] = static_cast<char16_t>(width & 0xFFFF);
                p.text[at + 2] = static_cast<char16_t>(width >> 16);
                p.text[at + 3] = static_cast<char16_t>((type << 8) | leader);
            } else if (t.local == "lineBreak") {
                p.text.push_back(ctrl_char::LINE_BREAK);
            } else if (t.local == "nbSpace") {
                p.text.push_back(ctrl_char::NBSPACE);
            } else if (t.local == "fwSpace") {
                p.text.push_back(ctrl_char::FIXED_SPACE);
            } else if (t.local == "hyphen") {
                p.text.push_back(ctrl_char::HYPHEN);
            } else if (t.local == "titleMark") {
                add_control(p, ctrl_char::TITLE_MARK, 0, {});
            }
        }
    } else if (name == "secPr") {
        read_section_def(x, el);
        Control c;
        c.kind = ControlKind::SectionDef;
        add_control(p, ctrl_char::SECTION_COLUMN_DEF, make_ctrl_id('s', 'e', 'c', 'd'), c);
    } else if (name == "ctrl") {
        for (uint32_t k : n.children) {
            const XmlNode& cn = x.node(k);
            if (cn.kind != XmlNode::Kind::Element || cn.ns != NS_PARAGRAPH) {
                continue;
            }
            Control c;
            const std::string& cl = cn.local;
            if (cl == "colPr") {
                c.kind = ControlKind::ColumnDef;
                c.columns = read_col_pr(x, k);
                if (!m_have_columns) {
                    m_section->columns = c.columns;
                    m_have_columns = true;
                }
                add_control(p, ctrl_char::SECTION_COLUMN_DEF, make_ctrl_id('c', 'o', 'l', 'd'), c);
            } else if (cl == "header" || cl == "footer" || cl == "footNote" || cl == "endNote") {
                bool header = cl == "header";
                bool footer = cl == "footer";
                c.kind = header             ? ControlKind::Header
                         : footer           ? ControlKind::Footer
                         : cl == "footNote" ? ControlKind::Footnote
                                            : ControlKind::Endnote;
                std::string_view apply = x.attribute_or(k, "applyPageType", "BOTH");
                c.apply = apply == "EVEN"  ? PageApply::Even
                          : apply == "ODD" ? PageApply::Odd
                                           : PageApply::Both;
                uint32_t sub = x.child(k, NS_PARAGRAPH, "subList");
                if (sub != NONE) {
                    c.paragraphs = read_paragraphs(x, sub, depth + 1);
                }
                if (!header && !footer) {
                    // Notes count through the document when the file does not number them.
                    uint16_t& count = c.kind == ControlKind::Footnote ? m_footnotes : m_endnotes;
                    count = static_cast<uint16_t>(std::min(count + 1, 0xFFFF));
                    c.number = clamp_to<uint16_t>(to_int(x.attribute_or(k, "number", "0"), count));
                    c.number_prefix = first_unit(x.attribute_or(k, "prefixChar", ""));
                    c.number_suffix = first_unit(x.attribute_or(k, "suffixChar", ")"));
                }
                uint32_t id = header                            ? make_ctrl_id('h', 'e', 'a', 'd')
                              : footer                          ? make_ctrl_id('f', 'o', 'o', 't')
                              : c.kind == ControlKind::Footnote ? make_ctrl_id('f', 'n', ' ', ' ')
                                                                : make_ctrl_id('e', 'n', ' ', ' ');
                add_control(p, (header || footer) ? ctrl_char::HEADER_FOOTER : ctrl_char::NOTE, id,
                            std::move(c));
            } else if (cl == "autoNum") {
                c.kind = ControlKind::AutoNumber;
                c.number = clamp_to<uint16_t>(to_int(x.attribute_or(k, "num", "0")));
                std::string_view type = x.attribute_or(k, "numType", "PAGE");
                c.number_kind = type == "FOOTNOTE"   ? 1
                                : type == "ENDNOTE"  ? 2
                                : type == "PICTURE"  ? 3
                                : type == "TABLE"    ? 4
                                : type == "EQUATION" ? 5
                                                     : 0;
                if (uint32_t f = x.child(k, NS_PARAGRAPH, "autoNumFormat"); f != NONE) {
                    c.number_format = number_format(x.attribute_or(f, "type", "DIGIT"));
                    c.number_prefix = first_unit(x.attribute_or(f, "prefixChar", ""));
                    c.number_suffix = first_unit(x.attribute_or(f, "suffixChar", ""));
                    c.number_superscript = x.attribute_or(f, "supscript", "0") == "1";
                }
                add_control(p, ctrl_char::AUTO_NUMBER, make_ctrl_id('a', 't', 'n', 'o'), c);
            } else if (cl == "pageNum") {
                c.kind = ControlKind::PageNumberPosition;
                static constexpr std::string_view POSITIONS[] = {
                    "NONE",         "TOP_LEFT",     "TOP_CENTER",   "TOP_RIGHT",
                    "BOTTOM_LEFT",  "BOTTOM_CENTER", "BOTTOM_RIGHT", "OUTSIDE_TOP",
                    "OUTSIDE_BOTTOM", "INSIDE_TOP", "INSIDE_BOTTOM"};
                std::string_view pos = x.attribute_or(k, "pos", "BOTTOM_CENTER");
                for (size_t i = 0; i < std::size(POSITIONS); ++i) {
                    if (pos == POSITIONS[i]) {
                        c.number_position = static_cast<uint8_t>(i);
                    }
                }
                c.number_format = number_format(x.attribute_or(k, "formatType", "DIGIT"));
                c.number_side_char = first_unit(x.attribute_or(k, "sideChar", ""));
                add_control(p, ctrl_char::PAGE_CONTROL, make_ctrl_id('p', 'g', 'n', 'p'), c);
            } else if (cl == "newNum" || cl == "pageHiding" || cl == "pageNumCtrl") {
                if (cl == "newNum") {
                    c.kind = ControlKind::NewNumber;
                    c.number = clamp_to<uint16_t>(to_int(x.attribute_or(k, "num", "1")));
                    c.number_kind = x.attribute_or(k, "numType", "PAGE") == "PAGE" ? 0 : 1;
                } else if (cl == "pageHiding") {
                    c.kind = ControlKind::PageHiding;
                    const char* names[] = {"hideHeader", "hideFooter", "hideMasterPage",
                                           "hideBorder", "hideFill",   "hidePageNum"};
                    for (int i = 0; i < 6; ++i) {
                        if (x.attribute_or(k, names[i], "0") == "1") {
                            c.hide = static_cast<uint8_t>(c.hide | (1u << i));
                        }
                    }
                }
                uint32_t id = cl == "newNum"       ? make_ctrl_id('n', 'w', 'n', 'o')
                              : cl == "pageHiding" ? make_ctrl_id('p', 'g', 'h', 'd')
                                                   : make_ctrl_id('p', 'g', 'c', 't');
                add_control(p, ctrl_char::PAGE_CONTROL, id, c);
            } else if (cl == "fieldBegin") {
                c.kind = ControlKind::Field;
                uint32_t id = make_ctrl_id('%', 'u', 'n', 'k');
                if (x.attribute_or(k, "type", "") == "HYPERLINK") {
                    id = make_ctrl_id('%', 'h', 'l', 'k');
                    uint32_t params = x.child(k, NS_PARAGRAPH, "parameters");
                    for (uint32_t q : params == NONE ? std::vector<uint32_t>{} : x.node(params).children) {
                        if (x.node(q).local == "stringParam" &&
                            x.attribute_or(q, "name", "") == "Command") {
                            c.link = link_from_command(x.text_content(q));
                        }
                    }
                }
                add_control(p, ctrl_char::FIELD_BEGIN, id, c);
            } else if (cl == "fieldEnd") {
                add_control(p, ctrl_char::FIELD_END, 0, {});
            } else if (cl == "bookmark" || cl == "indexmark") {
                uint32_t id = cl == "bookmark" ? make_ctrl_id('b', 'o', 'k', 'm')
                                               : make_ctrl_id('i', 'd', 'x', 'm');
                add_control(p, ctrl_char::BOOKMARK, id, c);
            }
        }
    } else if (is_form_control(name) || name == "video" || name == "chart" || name == "tbl" ||
               name == "pic" || name == "equation" || name == "rect" ||
               name == "ellipse" || name == "line" || name == "arc" || name == "polygon" ||
               name == "curve" || name == "connectLine" || name == "container" || name == "ole" ||
               name == "textart") {
        if (depth >= MAX_NESTING || !m_budget.objects()) {
            return;
        }
        Control c;
        c.kind = name == "tbl"        ? ControlKind::Table
                 : name == "pic"      ? ControlKind::Picture
                 : name == "equation" ? ControlKind::Equation
                                      : ControlKind::Shape;
        uint32_t id = name == "tbl"        ? make_ctrl_id('t', 'b', 'l', ' ')
                      : name == "equation" ? make_ctrl_id('e', 'q', 'e', 'd')
                                           : make_ctrl_id('g', 's', 'o', ' ');
        read_object(x, el, c, depth);
        add_control(p, ctrl_char::OBJECT, id, std::move(c));
    }
}

Paragraph HwpxReader::read_paragraph(const XmlDocument& x, uint32_t el, int depth) {
    Paragraph p;
    if (!m_budget.paragraphs()) {
        return p;
    }
    p.para_shape_id = clamp_to<uint16_t>(to_int(x.attribute_or(el, "paraPrIDRef", "0")));
    p.style_id = clamp_to<uint16_t>(to_int(x.attribute_or(el, "styleIDRef", "0")));
    if (x.attribute_or(el, "pageBreak", "0") == "1") {
        p.break_type |= 0x04;
    }
    if (x.attribute_or(el, "columnBreak", "0") == "1") {
        p.break_type |= 0x08;
    }
    for (uint32_t k : x.node(el).children) {
        if (x.is(k, NS_PARAGRAPH, "run")) {
            auto shape = clamp_to<uint32_t>(to_int(x.attribute_or(k, "charPrIDRef", "0")));
            auto start = static_cast<uint32_t>(p.text.size());
            if (!p.char_runs.empty() && p.char_runs.back().start == start) {
                p.char_runs.back().char_shape_id = shape;
            } else if (p.char_runs.empty() || p.char_runs.back().char_shape_id != shape) {
                p.char_runs.push_back({start, shape});
            }
            for (uint32_t rc : x.node(k).children) {
                read_run_child(x, rc, p, depth);
            }
        } else if (x.is(k, NS_PARAGRAPH, "linesegarray")) {
            for (uint32_t s : x.node(k).children) {
                if (!x.is(s, NS_PARAGRAPH, "lineseg")) {
                    continue;
                }
                auto v = [&](std::string_view name) {
                    return static_cast<int32_t>(to_int(x.attribute_or(s, name, "0")));
                };
                LineSegment seg;
                seg.text_start = static_cast<uint32_t>(std::max(v("textpos"), 0));
                seg.vertical_pos = v("vertpos");
                seg.line_height = v("vertsize");
                seg.text_height = v("textheight");
                seg.baseline = v("baseline");
                seg.line_spacing = v("spacing");
                seg.horizontal_start = v("horzpos");
                seg.segment_width = v("horzsize");
                seg.flags = clamp_to<uint32_t>(to_int(x.attribute_or(s, "flags", "0")));
                p.line_segments.push_back(seg);
            }
        }
    }
    if (p.char_runs.empty()) {
        p.char_runs.push_back({0, 0});
    }
    p.text.push_back(ctrl_char::PARA_END);
    // Counted once the paragraph is read: its own growth is bounded by its part's markup.
    m_budget.text_units(p.text.size());
    m_budget.char_runs(p.char_runs.size());
    m_budget.line_segments(p.line_segments.size());
    return p;
}

std::vector<Paragraph> HwpxReader::read_paragraphs(const XmlDocument& x, uint32_t holder,
                                                   int depth) {
    std::vector<Paragraph> out;
    if (depth > MAX_NESTING) {
        return out;
    }
    for (uint32_t k : x.node(holder).children) {
        if (!m_budget.ok()) {
            break;
        }
        if (x.is(k, NS_PARAGRAPH, "p")) {
            out.push_back(read_paragraph(x, k, depth));
        }
    }
    return out;
}

Section HwpxReader::read_section(const XmlDocument& x) {
    Section section;
    m_section = &section;
    m_have_section_def = false;
    m_have_columns = false;
    section.paragraphs = read_paragraphs(x, x.root(), 0);
    m_section = nullptr;
    return section;
}

Result<Document> HwpxReader::run() {
    m_doc.format = SourceFormat::Hwpx;

    if (m_zip.find("version.xml") != nullptr) {
        auto version = load_xml("version.xml");
        if (version) {
            const XmlDocument& v = version.value();
            auto part = [&](std::string_view name) {
                return clamp_to<uint8_t>(to_int(v.attribute_or(v.root(), name, "0")));
            };
            m_doc.version =
                Version{part("major"), part("minor"), part("micro"), part("buildNumber")};
        }
    }

    // The package's root file, normally Contents/content.hpf.
    std::string package_path = "Contents/content.hpf";
    if (m_zip.find("META-INF/container.xml") != nullptr) {
        auto container = load_xml("META-INF/container.xml");
        if (container) {
            const XmlDocument& c = container.value();
            for (size_t id = 0; id < c.node_count(); ++id) {
                auto i = static_cast<uint32_t>(id);
                if (c.node(i).kind == XmlNode::Kind::Element && c.node(i).local == "rootfile" &&
                    c.attribute_or(i, "media-type", "") == "application/hwpml-package+xml") {
                    package_path = std::string(c.attribute_or(i, "full-path", package_path));
                    break;
                }
            }
        }
    }
    auto package = load_xml(package_path);
    if (!package) {
        return package.error();
    }
    const XmlDocument& opf = package.value();
    const std::string base = parent_folder(package_path);
    struct Item {
        std::string id;
        std::string href;
        std::string media_type;
    };
    std::vector<Item> items;
    std::vector<std::string> spine;
    uint32_t manifest = opf.child(opf.root(), NS_OPF, "manifest");
    if (manifest != NONE) {
        for (uint32_t k : opf.node(manifest).children) {
            if (opf.is(k, NS_OPF, "item")) {
                items.push_back({std::string(opf.attribute_or(k, "id", "")),
                                 std::string(opf.attribute_or(k, "href", "")),
                                 std::string(opf.attribute_or(k, "media-type", ""))});
            }
        }
    }
    uint32_t spine_el = opf.child(opf.root(), NS_OPF, "spine");
    if (spine_el != NONE) {
        for (uint32_t k : opf.node(spine_el).children) {
            if (opf.is(k, NS_OPF, "itemref")) {
                spine.emplace_back(opf.attribute_or(k, "idref", ""));
            }
        }
    }
    // Hrefs are relative to the package root in the files seen, but resolve against the
    // package folder as a fallback.
    auto resolve = [&](const std::string& href) {
        if (m_zip.find(href) == nullptr && !base.empty() && m_zip.find(base + href) != nullptr) {
            return base + href;
        }
        return href;
    };

    for (const auto& item : items) {
        if (m_parts.size() < MAX_LIST_ID) {
            m_parts.emplace_back(item.id, resolve(item.href));
        }
        if (item.href.rfind("BinData/", 0) == 0 && m_bin_ids.size() < MAX_LIST_ID) {
            BinDataItem bin;
            bin.kind = BinDataKind::Embedding;
            bin.id = static_cast<uint16_t>(m_doc.bin_data.size() + 1);
            bin.name = item.id;
            size_t dot = item.href.rfind('.');
            bin.extension = dot == std::string::npos ? "" : item.href.substr(dot + 1);
            if (const ZipEntry* entry = m_zip.find(resolve(item.href))) {
                if (!m_budget.pictures()) {
                    return m_budget.error();
                }
                const std::string label = "그림 " + item.href;
                if (auto booked =
                        m_budget.unpack(label, entry->uncompressed_size, MAX_PICTURE_BYTES);
                    !booked) {
                    return booked.error();
                }
                if (auto booked = m_budget.picture_bytes(entry->uncompressed_size); !booked) {
                    return booked.error();
                }
                auto bytes = m_zip.read(*entry);
                if (bytes) {
                    bin.bytes = std::move(bytes.value());
                }
            }
            m_doc.bin_data.push_back(std::move(bin));
            m_bin_ids.push_back(item.id);
        }
    }

    struct Part {
        std::string path;
        PartUse use;
    };
    std::vector<Part> parts;
    for (const auto& ref : spine) {
        for (const auto& item : items) {
            if (item.id != ref) {
                continue;
            }
            // Other XML parts are still looked at: a section may carry an unusual name.
            if (is_header_or_section_name(item.href)) {
                parts.push_back({resolve(item.href), PartUse::Required});
            } else if (may_be_xml(item.media_type)) {
                parts.push_back({resolve(item.href), PartUse::Optional});
            }
            break;
        }
    }
    if (parts.empty()) {
        parts.push_back({"Contents/header.xml", PartUse::Required});
        for (int i = 0; i < MAX_SECTIONS; ++i) {
            std::string name = "Contents/section" + std::to_string(i) + ".xml";
            if (m_zip.find(name) == nullptr) {
                break;
            }
            parts.push_back({name, PartUse::Required});
        }
    }
    for (const auto& part : parts) {
        const bool required = part.use == PartUse::Required;
        if (m_zip.find(part.path) == nullptr) {
            if (required) {
                return make_error("HWPX: missing part " + part.path);
            }
            continue;
        }
        auto xml = load_xml(part.path);
        if (!xml) {
            if (required) {
                return xml.error();
            }
            continue;
        }
        const XmlDocument& x = xml.value();
        if (x.is(x.root(), NS_HEAD, "head")) {
            read_header(x);
        } else if (x.is(x.root(), NS_SECTION, "sec")) {
            if (m_doc.sections.size() >= MAX_SECTIONS) {
                return make_error("HWPX: too many sections");
            }
            m_doc.sections.push_back(read_section(x));
        }
        if (!m_budget.ok()) {
            return m_budget.error();
        }
    }
    if (m_doc.sections.empty()) {
        return make_error("HWPX: no body sections");
    }
    return std::move(m_doc);
}

} // namespace

bool is_hwpx_package(const ZipArchive& zip) {
    const ZipEntry* entry = zip.find("mimetype");
    if (entry == nullptr || entry->uncompressed_size > 256) {
        return false;
    }
    auto data = zip.read(*entry);
    if (!data) {
        return false;
    }
    std::string text(data->begin(), data->end());
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.pop_back();
    }
    return text == "application/hwp+zip";
}

Result<Document> read_hwpx(const ZipArchive& zip) {
    if (!is_hwpx_package(zip)) {
        return Error{ErrorKind::NotHwp, "HWPX: mimetype is not application/hwp+zip"};
    }
    // Password-protected packages describe their encryption in the ODF manifest.
    if (zip.find("META-INF/manifest.xml") != nullptr) {
        auto manifest = zip.read("META-INF/manifest.xml");
        if (manifest) {
            std::string_view text(reinterpret_cast<const char*>(manifest->data()),
                                  manifest->size());
            if (text.find("encryption-data") != std::string_view::npos) {
                return Error{ErrorKind::Password, "HWPX: package is encrypted"};
            }
        }
    }
    HwpxReader reader(zip);
    return reader.run();
}

} // namespace lumadoc::engine
