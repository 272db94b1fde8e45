// Equation scripts laid out as SVG: where each glyph and stroke lands for small scripts
// (fractions, scripts, roots, big operators, matrices, brackets, decorations), what each word
// becomes, and that hostile scripts (unbalanced, deeply nested, malformed text) stay bounded and
// well-formed. The fixed-metric measurer makes every figure independent of installed fonts: at
// 16 px each glyph is 8 px wide.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "container/xml.hpp"
#include "lumadoc/engine/engine.hpp"
#include "model/unicode.hpp"
#include "svg/equation.hpp"

namespace lumadoc::engine {
namespace {

// Default font size of lay. Factors of PX in the expected values are em, so 0.28 * PX is 4.48 px.
constexpr double PX = 16;
constexpr double EPS = 0.02; // the SVG keeps two decimals

// One text element of the SVG. y is the baseline and grows downwards, so a smaller y means higher
// on the page. advance comes from textLength, which makes right() the edge the layout reserved,
// not the edge of the ink.
struct Text {
    double x = 0;
    double y = 0;
    double size = 0;
    double advance = 0;
    bool italic = false;
    bool bold = false;
    std::string fill;
    std::string text;
    double right() const { return x + advance; }
    double centre() const { return x + advance / 2; }
};

// A line or path, as the points its coordinates name.
struct Stroke {
    std::string tag;
    std::string fill;
    std::string stroke;
    // If a path has curves, their control points are in here too, so the extremes can lie outside
    // the drawn line.
    std::vector<std::pair<double, double>> pts;
    double min_x() const { return extreme(true, false); }
    double max_x() const { return extreme(true, true); }
    double min_y() const { return extreme(false, false); }
    double max_y() const { return extreme(false, true); }
    double extreme(bool x, bool largest) const {
        // With no points the start value comes back, 1e9 for a minimum and -1e9 for a maximum,
        // which is far outside any box the tests expect.
        double v = largest ? -1e9 : 1e9;
        for (const auto& p : pts) {
            double c = x ? p.first : p.second;
            v = largest ? std::max(v, c) : std::min(v, c);
        }
        return v;
    }
};

// A layout together with its SVG read back into parts. texts and strokes keep document order
// within each list, which tests use when they index them, but the order between a text and a
// stroke is lost.
struct Laid {
    EquationLayout layout;
    std::vector<Text> texts;
    std::vector<Stroke> strokes;

    bool has(std::string_view t) const {
        return std::any_of(texts.begin(), texts.end(), [&](const Text& x) { return x.text == t; });
    }
    // Finds the nth text equal to t, counting from 0. The reference points into texts, so the Laid
    // must outlive it; for a temporary that is the end of the full expression.
    const Text& text(std::string_view t, size_t nth = 0) const {
        for (const auto& x : texts) {
            // nth drops only on a match, because && skips the decrement otherwise. For text("=",
            // 1) the first "=" takes nth from 1 to 0 and the second is returned.
            if (x.text == t && nth-- == 0) {
                return x;
            }
        }
        ADD_FAILURE() << "no text \"" << t << "\" in " << layout.svg;
        // The failure is already recorded, so the test can go on with a blank text. It is static
        // because a reference to it is returned.
        static const Text none;
        return none;
    }
};

// An absent attribute reads as 0 and fails nothing by itself; the position checks have to notice
// it.
double number(const XmlDocument& d, uint32_t id, std::string_view name) {
    const std::string* v = d.attribute(id, name);
    return v ? std::strtod(v->c_str(), nullptr) : 0;
}

// Collects the numbers of a path in order and skips command letters and separators. "M1.5 2L3 -4"
// gives 1.5, 2, 3, -4.
std::vector<double> numbers_in(const std::string& s) {
    std::vector<double> out;
    const char* p = s.c_str();
    while (*p) {
        if ((*p >= '0' && *p <= '9') || *p == '-' || *p == '.') {
            char* end = nullptr;
            out.push_back(std::strtod(p, &end));
            p = end;
        } else {
            ++p;
        }
    }
    return out;
}

// Lays out a script and reads its SVG back with the engine's XML reader, which fails the test
// when the markup is not well formed.
Laid lay(std::string_view script, double px = PX, uint32_t color = 0) {
    FixedMetricMeasurer measurer;
    Laid out;
    out.layout = layout_equation(script, px, color, measurer);
    // The layout yields a fragment that may hold several elements or none, while an XML document
    // needs exactly one root, so it is wrapped in an svg element.
    auto x = XmlDocument::parse("<svg xmlns=\"http://www.w3.org/2000/svg\">" + out.layout.svg +
                                "</svg>");
    EXPECT_TRUE(x) << (x ? "" : x.error().message) << "\n" << out.layout.svg;
    // There is no document to walk after a parse error. The texts stay empty and the failure above
    // is what the test reports.
    if (!x) {
        return out;
    }
    const XmlDocument& d = x.value();
    // Only direct children of the root are looked at; elements nested in a group would not reach
    // texts or strokes.
    for (uint32_t k : d.node(d.root()).children) {
        const XmlNode& n = d.node(k);
        if (n.kind != XmlNode::Kind::Element) {
            continue;
        }
        if (n.local == "text") {
            out.texts.push_back({number(d, k, "x"), number(d, k, "y"), number(d, k, "font-size"),
                                 number(d, k, "textLength"),
                                 d.attribute_or(k, "font-style", "") == "italic",
                                 d.attribute_or(k, "font-weight", "") == "bold",
                                 std::string(d.attribute_or(k, "fill", "")), d.text_content(k)});
            continue;
        }
        Stroke s{n.local,
                 std::string(d.attribute_or(k, "fill", "")),
                 std::string(d.attribute_or(k, "stroke", "")),
                 {}};
        std::vector<double> v;
        if (n.local == "line") {
            v = {number(d, k, "x1"), number(d, k, "y1"), number(d, k, "x2"), number(d, k, "y2")};
        } else {
            // Elements other than text and line must be paths, so a new kind of element in the
            // output is reported here and not silently misread.
            EXPECT_EQ(n.local, "path");
            v = numbers_in(std::string(d.attribute_or(k, "d", "")));
        }
        // Takes the numbers two at a time as x and y. That holds for absolute commands whose
        // arguments are points, such as M, L, Q and C; commands like H, V or A would shift the
        // pairs. A last number without a partner is dropped.
        for (size_t i = 0; i + 1 < v.size(); i += 2) {
            s.pts.emplace_back(v[i], v[i + 1]);
        }
        out.strokes.push_back(std::move(s));
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Words and characters

TEST(Equation, IdentifiersAreItalicNumbersAndOperatorsUpright) {
    Laid e = lay("x=1");
    ASSERT_EQ(e.texts.size(), 3u);
    EXPECT_EQ(e.texts[0].text, "x");
    EXPECT_TRUE(e.texts[0].italic);
    EXPECT_EQ(e.texts[1].text, "=");
    EXPECT_FALSE(e.texts[1].italic);
    EXPECT_EQ(e.texts[2].text, "1");
    EXPECT_FALSE(e.texts[2].italic);
    for (const auto& t : e.texts) {
        EXPECT_NEAR(t.y, e.layout.baseline_px, EPS);
        EXPECT_NEAR(t.size, PX, EPS);
        EXPECT_NEAR(t.advance, 8, EPS);
    }
    // A relation has a thick space (0.28 em) on each side.
    EXPECT_NEAR(e.texts[1].x, 8 + 0.28 * PX, EPS);
    // In numbers: x fills 0 to 8, "=" starts at 8 + 4.48 = 12.48 and ends at 20.48, "1" starts at
    // 24.96, and the whole is 32.96 wide.
    EXPECT_NEAR(e.texts[2].x, 16 + 2 * 0.28 * PX, EPS);
    EXPECT_NEAR(e.layout.width_px, 24 + 2 * 0.28 * PX, EPS);
    // Never shorter than a line of text; the baseline is inside the box.
    EXPECT_GE(e.layout.height_px, PX - EPS);
    EXPECT_GT(e.layout.baseline_px, 0);
    EXPECT_LT(e.layout.baseline_px, e.layout.height_px);
}

// The table fixes several rules at once: small Greek letters are italic and capitals upright, an
// unknown word stays as written in italics, and a font word such as "rm" is not drawn itself. Case
// matters for some words, as larrow and LARROW give different arrows, but not for others, as TIMES
// equals times and LOG prints as log. Quoted text keeps its space as U+00A0.
TEST(Equation, WordsBecomeTheirCharacters) {
    struct Case {
        const char* script;
        const char* text;
        bool italic;
    };
    const Case cases[] = {
        {"alpha", "α", true},    {"ALPHA", "Α", false},
        {"Alpha", "Α", false},   {"pi", "π", true},
        {"Omega", "Ω", false},   {"omega", "ω", true},
        {"times", "×", false},   {"TIMES", "×", false},
        {"cdot", "⋅", false},    {"le", "≤", false},
        {"GE", "≥", false},      {"!=", "≠", false},
        {"inf", "∞", false},     {"->", "→", false},
        {"<=", "≤", false},      {"+-", "±", false},
        {"-", "−", false},       {"larrow", "←", false},
        {"LARROW", "⇐", false},  {"partial", "∂", false},
        {"sin", "sin", false},   {"LOG", "log", false},
        {"foo", "foo", true},    {"Hello", "Hello", true},
        {"3.14", "3.14", false}, {"rm abc", "abc", false},
        {"it 2", "2", true},     {"\"a b\"", "a\u00A0b", false},
        {"\\{", "{", false},     {"가나", "가나", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        Laid e = lay(c.script);
        // One text per script also shows that a word stays whole: "foo" split into letters would
        // give three. It guards the texts[0] below as well.
        ASSERT_EQ(e.texts.size(), 1u) << e.layout.svg;
        EXPECT_EQ(e.texts[0].text, c.text);
        EXPECT_EQ(e.texts[0].italic, c.italic);
    }
}

TEST(Equation, FontSwitchesHoldToTheEndOfTheirGroup) {
    Laid e = lay("{rm a it b} c bold d");
    // "rm" and "it" end at the closing brace, so c is back to the default italic. "bold" has no
    // braces and runs to the end of the script; it adds weight to d without taking the slant away.
    EXPECT_FALSE(e.text("a").italic);
    EXPECT_TRUE(e.text("b").italic);
    EXPECT_TRUE(e.text("c").italic);
    EXPECT_FALSE(e.text("c").bold);
    EXPECT_TRUE(e.text("d").bold);
    EXPECT_TRUE(e.text("d").italic);
}

TEST(Equation, SpacesAroundOperatorsFollowTheirRole) {
    // A leading minus is a sign: no space after it. Between operands it gets 0.22 em each side.
    Laid unary = lay("-x");
    // The hyphen of the script is drawn as U+2212, so the lookup has to use that character and not
    // "-".
    EXPECT_NEAR(unary.text("x").x, unary.text("−").right(), EPS);
    Laid binary = lay("a-x");
    EXPECT_NEAR(binary.text("−").x, 8 + 0.22 * PX, EPS);
    // 0.22 em is 3.52 px: the minus starts at 11.52 and ends at 19.52, and x starts at 23.04.
    EXPECT_NEAR(binary.text("x").x, binary.text("−").right() + 0.22 * PX, EPS);
    // "~" is a space, "`" a quarter of one; plain spaces in the script are not.
    EXPECT_NEAR(lay("a b").layout.width_px, 16, EPS);
    // "~" adds 4.8 px for a width of 20.8, and "`" adds 1.28 px for 17.28.
    EXPECT_NEAR(lay("a~b").layout.width_px, 16 + 0.3 * PX, EPS);
    EXPECT_NEAR(lay("a`b").layout.width_px, 16 + 0.08 * PX, EPS);
    // Functions keep a thin space before their argument.
    Laid fn = lay("sin x");
    // "sin" is a single text of three glyphs, so it ends at 24 and x starts 2.72 px later, at
    // 26.72.
    EXPECT_NEAR(fn.text("x").x, 24 + 0.17 * PX, EPS);
}

TEST(Equation, TextIsEscapedAndColoured) {
    Laid e = lay("a < b \"<&>\"", PX, 0x123456);
    EXPECT_EQ(e.text("<").fill, "#123456");
    // has sees the text after XML decoding, while the search below looks at the raw markup. Both
    // are needed: the first shows the characters survive, the second that they were escaped in one
    // piece. The colour is 0xRRGGBB, written as lower-case hex.
    EXPECT_TRUE(e.has("<&>"));
    EXPECT_NE(e.layout.svg.find(">&lt;&amp;&gt;<"), std::string::npos);
    Laid f = lay("a over b", PX, 0xABCDEF);
    ASSERT_EQ(f.strokes.size(), 1u);
    EXPECT_EQ(f.strokes[0].stroke, "#abcdef");
}

// ---------------------------------------------------------------------------------------------
// Structures

TEST(Equation, FractionStacksCentredPartsAroundItsRule) {
    Laid e = lay("{x+y} over 2");
    ASSERT_EQ(e.strokes.size(), 1u);
    const Stroke& rule = e.strokes[0];
    EXPECT_EQ(rule.tag, "line");
    EXPECT_NEAR(rule.min_y(), rule.max_y(), EPS);
    const double rule_y = rule.min_y();
    const double rule_centre = (rule.min_x() + rule.max_x()) / 2;
    const Text& x = e.text("x");
    const Text& y = e.text("y");
    const Text& two = e.text("2");
    EXPECT_LT(x.y, rule_y);              // numerator baseline above the rule
    EXPECT_GT(two.y - 0.7 * PX, rule_y); // the top of the denominator's digit below it
    // The numerator is three texts, so its centre is taken between the left edge of x and the
    // right edge of y.
    EXPECT_NEAR((x.x + y.right()) / 2, rule_centre, EPS);
    EXPECT_NEAR(two.centre(), rule_centre, EPS);
    // The rule covers the wider part, which is the numerator.
    EXPECT_LE(rule.min_x(), x.x + EPS);
    EXPECT_GE(rule.max_x(), y.right() - EPS);
    // Fractions stay at the surrounding size, and the rule sits above the baseline.
    EXPECT_NEAR(two.size, PX, EPS);
    EXPECT_LT(rule_y, e.layout.baseline_px);

    // "over" takes only its neighbours; "atop" draws no rule.
    Laid n = lay("a + b over c");
    // Only b joins the fraction; a stays on the baseline of the line, which it would not if "over"
    // took everything to its left.
    EXPECT_NEAR(n.text("a").y, n.layout.baseline_px, EPS);
    EXPECT_LT(n.text("b").y, n.text("c").y);
    EXPECT_TRUE(lay("a atop b").strokes.empty());
    EXPECT_LT(lay("a atop b").text("a").y, lay("a atop b").text("b").y);
}

TEST(Equation, ScriptsAreSmallerAndRaisedOrLowered) {
    Laid sup = lay("x^2");
    const Text& x = sup.text("x");
    const Text& two = sup.text("2");
    EXPECT_LT(two.size, x.size);
    EXPECT_LT(two.y, x.y);
    // The script may touch its base but must not overlap it.
    EXPECT_GE(two.x, x.right());

    Laid sub = lay("x_i");
    EXPECT_LT(sub.text("i").size, PX);
    EXPECT_GT(sub.text("i").y, sub.text("x").y);
    EXPECT_GE(sub.text("i").x, sub.text("x").right());

    Laid both = lay("x_i^2");
    EXPECT_LT(both.text("2").y, both.text("x").y);
    EXPECT_GT(both.text("i").y, both.text("x").y);
    // The expected gap is 0.02 em, 0.32 px. The tolerance is half a pixel and not EPS, so the
    // check only holds the subscript close to its base.
    EXPECT_NEAR(both.text("i").x, both.text("x").right() + 0.02 * PX, 0.5);

    // The words and any case of them mean the same as the signs.
    EXPECT_EQ(lay("x SUP 2").layout.svg, sup.layout.svg);
    // Comparing the whole SVG covers position, size and style at once, so word and sign have to
    // give identical output.
    EXPECT_EQ(lay("x sub i").layout.svg, sub.layout.svg);

    // Scripts of scripts are smaller again, and higher.
    Laid nested = lay("e^{x^2}");
    EXPECT_GT(nested.text("e").size, nested.text("x").size);
    EXPECT_GT(nested.text("x").size, nested.text("2").size);
    EXPECT_LT(nested.text("2").y, nested.text("x").y);
    // A script over a tall base rises with it.
    Laid tall = lay("{a over b}^2");
    // y counts from the top of each box and the two boxes differ in height, so the rise is
    // measured from each layout's own baseline. The taller base must lift its script by more than
    // 1 px extra.
    EXPECT_GT(tall.layout.baseline_px - tall.text("2").y, sup.layout.baseline_px - two.y + 1);
}

TEST(Equation, RootsDrawARadicalOverTheirContent) {
    Laid e = lay("sqrt {ab}");
    ASSERT_EQ(e.strokes.size(), 1u);
    const Stroke& sign = e.strokes[0];
    EXPECT_EQ(sign.tag, "path");
    EXPECT_EQ(sign.fill, "none");
    const Text& ab = e.text("ab");
    EXPECT_LT(sign.min_x(), ab.x);             // the sign stands before the content
    EXPECT_GE(sign.max_x(), ab.right());       // and its bar reaches past it
    // 0.46 em, 7.36 px, stands for the height of small letters. The bar has to be higher than that
    // or it would cut through them.
    EXPECT_LT(sign.min_y(), ab.y - 0.46 * PX); // above the letters
    EXPECT_GE(sign.max_y(), ab.y - EPS);       // down to the baseline
    EXPECT_NEAR(ab.size, PX, EPS);

    Laid r = lay("root 3 of x");
    const Text& three = r.text("3");
    // The index has to be under 9.6 px and to stand left of x with a higher baseline.
    EXPECT_LT(three.size, 0.6 * PX);
    EXPECT_LT(three.right(), r.text("x").x);
    EXPECT_LT(three.y, r.text("x").y);
    ASSERT_EQ(r.strokes.size(), 1u);
    EXPECT_GE(r.strokes[0].max_x(), r.text("x").right());
}

TEST(Equation, SumsTakeLimitsAboveAndBelowIntegralsBeside) {
    Laid s = lay("sum from {i=1} to n x");
    const Text& sigma = s.text("∑");
    EXPECT_GT(sigma.size, PX);
    const Text& n = s.text("n");
    const Text& i = s.text("i");
    // Compares with the size of the sign itself, since the sign is larger than the surrounding
    // text and 0.7 * PX would fall inside it.
    EXPECT_LT(n.y, sigma.y - 0.7 * sigma.size); // above the sign
    EXPECT_GT(i.y, sigma.y);                    // below it
    EXPECT_LT(n.size, PX);
    EXPECT_NEAR(n.centre(), sigma.centre(), EPS);
    // The lower limit is i, = and 1, so its centre lies between the left edge of i and the right
    // edge of 1.
    EXPECT_NEAR((i.x + s.text("1").right()) / 2, sigma.centre(), EPS);
    EXPECT_GT(s.text("x").x, sigma.right());
    EXPECT_EQ(lay("sum_{i=1}^n x").layout.svg, s.layout.svg);

    Laid in = lay("int from 0 to 1 f");
    const Text& integral = in.text("∫");
    // The upper limit has to start right of the middle of the sign, the lower one only right of
    // its left edge, which leaves room for it to tuck in under a slanted sign.
    EXPECT_GT(in.text("1").x, integral.centre());
    EXPECT_GT(in.text("0").x, integral.x);
    EXPECT_LT(in.text("1").y, in.text("0").y);
    EXPECT_GT(in.text("f").x, std::max(in.text("0").right(), in.text("1").right()));

    Laid lim = lay("lim from {x -> 0} f");
    const Text& word = lim.text("lim");
    EXPECT_FALSE(word.italic);
    EXPECT_GT(lim.text("x").y, word.y);
    // The limit starts left of the middle of the word and ends right of it, so it sits underneath
    // and not beside it.
    EXPECT_LT(lim.text("x").x, word.centre());
    EXPECT_GT(lim.text("0").right(), word.centre());
}

TEST(Equation, MatricesAlignRowsAndColumns) {
    Laid m = lay("matrix{a & bb # ccc & d}");
    const Text& a = m.text("a");
    const Text& bb = m.text("bb");
    const Text& ccc = m.text("ccc");
    const Text& d = m.text("d");
    EXPECT_NEAR(a.y, bb.y, EPS);
    EXPECT_NEAR(ccc.y, d.y, EPS);
    EXPECT_LT(a.y, ccc.y);
    EXPECT_NEAR(a.centre(), ccc.centre(), EPS);
    EXPECT_NEAR(bb.centre(), d.centre(), EPS);
    // "&" parts columns and "#" parts rows. The first column is as wide as its widest cell, ccc,
    // so bb in the other row must clear that and not just a.
    EXPECT_GT(bb.x, ccc.right());
    EXPECT_TRUE(m.strokes.empty());
    // Centred on the fraction-bar height, above the surrounding baseline.
    EXPECT_LT((a.y + ccc.y) / 2, m.layout.baseline_px);

    struct Fenced {
        const char* script;
        bool left;
        bool right;
    };
    const Fenced fenced[] = {{"pmatrix{a & b # c & d}", true, true},
                             {"bmatrix{a & b # c & d}", true, true},
                             {"dmatrix{a & b # c & d}", true, true},
                             {"cases{a & b # c & d}", true, false}};
    for (const auto& f : fenced) {
        SCOPED_TRACE(f.script);
        Laid e = lay(f.script);
        size_t left = 0;
        size_t right = 0;
        for (const auto& s : e.strokes) {
            // Strokes are sorted by place: wholly left of the first column or wholly right of the
            // last. Each fence must be a single element, or the counts below would exceed 1.
            if (s.max_x() < e.text("a").x) {
                ++left;
                EXPECT_LE(s.min_y(), e.text("a").y - 0.46 * PX); // as tall as the rows
                EXPECT_GE(s.max_y(), e.text("c").y);
            } else if (s.min_x() > e.text("b").right()) {
                ++right;
            }
        }
        EXPECT_EQ(left, f.left ? 1u : 0u);
        EXPECT_EQ(right, f.right ? 1u : 0u);
    }
    // Cases put their columns flush left.
    Laid c = lay("cases{x & a # -xyz & b}");
    // "-xyz" is much wider than "x", so centred or right-aligned cells would not share a left
    // edge.
    EXPECT_NEAR(c.text("x").x, c.text("−").x, EPS);
}

TEST(Equation, PilesAlignTheirLines) {
    Laid c = lay("pile{a # bbb}");
    // The lines are 8 and 24 px wide, so the alignments differ by 8 or 16 px and cannot be
    // mistaken for each other within EPS.
    EXPECT_NEAR(c.text("a").centre(), c.text("bbb").centre(), EPS);
    EXPECT_LT(c.text("a").y, c.text("bbb").y);
    Laid l = lay("lpile{a # bbb}");
    EXPECT_NEAR(l.text("a").x, l.text("bbb").x, EPS);
    Laid r = lay("rpile{a # bbb}");
    EXPECT_NEAR(r.text("a").right(), r.text("bbb").right(), EPS);
    // Lines of the whole script, aligned at "&".
    Laid lines = lay("a &= b # ccc &= d");
    EXPECT_NEAR(lines.text("=", 0).x, lines.text("=", 1).x, EPS);
    // The wider left part, ccc, sets the alignment point, and the relation keeps its thick space
    // of 4.48 px after it. The "=" of the first line moves right to match.
    EXPECT_NEAR(lines.text("=", 0).x, lines.text("ccc").right() + 0.28 * PX, EPS);
    EXPECT_LT(lines.text("b").y, lines.text("d").y);
}

TEST(Equation, BracketsGrowWithTheirContent) {
    Laid small = lay("LEFT ( x RIGHT )");
    // Around plain content the brackets remain ordinary characters, so they show up in texts; only
    // tall content turns them into paths.
    EXPECT_TRUE(small.strokes.empty());
    EXPECT_LT(small.text("(").right(), small.text("x").x + EPS);
    EXPECT_GT(small.text(")").x, small.text("x").right() - EPS);

    Laid tall = lay("LEFT [ a over b RIGHT ]");
    ASSERT_EQ(tall.strokes.size(), 3u); // the rule and the two brackets
    for (const auto& s : tall.strokes) {
        // The fraction rule is a line and the brackets are paths, so the tag leaves just the
        // brackets for the height check.
        if (s.tag == "path") {
            EXPECT_LE(s.min_y(), tall.text("a").y - 0.46 * PX);
            EXPECT_GE(s.max_y(), tall.text("b").y);
        }
    }
    // "." is no bracket; RIGHT alone is its bracket.
    Laid open = lay("left . {a over b} right |");
    // One stroke is the fraction rule and the other the right bar; the "." must add none.
    EXPECT_EQ(open.strokes.size(), 2u);
    EXPECT_LT(lay("x RIGHT )").text("x").x, lay("x RIGHT )").text(")").x);
    Laid brace = lay("LEFT { a RIGHT }");
    // After LEFT and RIGHT a brace is a bracket to draw, not the start or end of a group, which
    // leaves {, a and } as texts.
    EXPECT_EQ(brace.texts.size(), 3u);
    EXPECT_TRUE(brace.has("{") && brace.has("}"));
}

TEST(Equation, DecorationsSitAboveOrBelow) {
    struct Case {
        const char* script;
        bool below;
    };
    const Case cases[] = {{"bar A", false},      {"hat A", false},      {"vec A", false},
                          {"dot A", false},      {"ddot A", false},     {"tilde A", false},
                          {"check A", false},    {"acute A", false},    {"grave A", false},
                          {"overline A", false}, {"OVERLINE A", false}, {"underline A", true},
                          {"dyad A", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        Laid e = lay(c.script);
        const Text& a = e.text("A");
        // Without a stroke the loop below would check nothing and pass.
        ASSERT_FALSE(e.strokes.empty());
        for (const auto& s : e.strokes) {
            if (c.below) {
                EXPECT_GT(s.min_y(), a.y);
            } else {
                // 0.7 em, 11.2 px, is taken as the height of a capital above its baseline.
                EXPECT_LT(s.max_y(), a.y - 0.7 * PX); // clear of a capital
            }
            // The box grows to hold the mark.
            EXPECT_GE(s.min_y(), 0);
            EXPECT_LE(s.max_y(), e.layout.height_px);
            EXPECT_GE(s.min_x(), 0);
            EXPECT_LE(s.max_x(), e.layout.width_px);
        }
    }
    Laid wide = lay("overline {abc}");
    ASSERT_EQ(wide.strokes.size(), 1u);
    // Unlike the fraction rule, which may reach past its parts, the overline must match the
    // content exactly at both ends.
    EXPECT_NEAR(wide.strokes[0].min_x(), wide.text("abc").x, EPS);
    EXPECT_NEAR(wide.strokes[0].max_x(), wide.text("abc").right(), EPS);
    // A dot is filled, a hat stroked.
    EXPECT_NE(lay("dot x").strokes[0].fill, "none");
    EXPECT_EQ(lay("hat x").strokes[0].fill, "none");
}

// ---------------------------------------------------------------------------------------------
// Hostile scripts

TEST(Equation, BrokenScriptsStillLayOut) {
    // Operators without operands, open and stray braces, words cut off before their argument, and
    // the empty script. None has a correct picture, so the checks ask just for a finite box that
    // is at least a line high.
    const char* scripts[] = {
        "",        "{",         "}",      "{{x",      "x}}",       "LEFT (",       "RIGHT )",
        "LEFT",    "matrix{a&", "matrix", "sqrt",     "root",      "root 3",       "x^",
        "^",       "over",      "a over", "{a over}", "over over", "cases",        "\\",
        "\"open",  "sum from",  "&&##",   "x_",       "x^^^^2",    "int to",       "lim from",
        "pile{#}", "rm",        "hat",    "{}^{}_{}", "a # # b",   "LEFT { RIGHT", "~`~"};
    for (const char* s : scripts) {
        SCOPED_TRACE(s);
        Laid e = lay(s);
        EXPECT_TRUE(std::isfinite(e.layout.width_px));
        EXPECT_GE(e.layout.width_px, 0);
        EXPECT_GE(e.layout.height_px, PX - EPS);
        EXPECT_GT(e.layout.baseline_px, 0);
    }
    // What is there is still shown.
    EXPECT_TRUE(lay("{{x").has("x"));
    EXPECT_TRUE(lay("a over").has("a"));
    // Stray closing braces must not end the layout early; something of the script is still drawn,
    // without fixing what.
    EXPECT_FALSE(lay("}}} y").texts.empty());
}

TEST(Equation, RandomTokenSoupStaysWellFormed) {
    // Words and signs of the language in random order: the structures meet every kind of
    // missing or misplaced operand.
    const char* pieces[] = {
        "{",      "}",     "^",    "_",    "&",     "#",       "~",         "`",     "over", "atop",
        "sqrt",   "root",  "of",   "LEFT", "RIGHT", "(",       ")",         "[",     "|",    ".",
        "matrix", "cases", "pile", "sum",  "int",   "lim",     "from",      "to",    "sup",  "sub",
        "hat",    "vec",   "dot",  "rm",   "bold",  "alpha",   "x",         "12",    "\\",   "\"",
        "+",      "<=",    "->",   "가",   "\xFF",  "bmatrix", "underline", "tilde", "it"};
    // The fixed seed repeats the same scripts in each run with the same standard library, so a
    // failure can be reproduced.
    std::mt19937 rng(7);
    std::uniform_int_distribution<size_t> pick(0, std::size(pieces) - 1);
    std::uniform_int_distribution<int> length(1, 40);
    for (int n = 0; n < 2000; ++n) {
        std::string script;
        for (int i = length(rng); i > 0; --i) {
            script += pieces[pick(rng)];
            // About one piece in three is joined to the next without a space, so words also run
            // together: "sup" and "x" become "supx".
            script += rng() % 3 == 0 ? "" : " ";
        }
        SCOPED_TRACE(script);
        Laid e = lay(script);
        // These are ASSERTs, so the test stops at the first bad script, which the trace prints,
        // instead of piling up reports from 2000 rounds.
        ASSERT_TRUE(std::isfinite(e.layout.width_px) && std::isfinite(e.layout.height_px));
        ASSERT_GE(e.layout.width_px, 0);
        ASSERT_GE(e.layout.baseline_px, 0);
        ASSERT_LE(e.layout.baseline_px, e.layout.height_px);
        // Everything drawn lies inside the box.
        for (const auto& t : e.texts) {
            ASSERT_GE(t.x, -EPS);
            ASSERT_LE(t.right(), e.layout.width_px + EPS);
            ASSERT_GE(t.y, -EPS);
            // y is the baseline, so this bounds where the glyphs stand and not how far they reach
            // up or down.
            ASSERT_LE(t.y, e.layout.height_px + EPS);
        }
    }
}

TEST(Equation, MalformedTextStaysWellFormed) {
    // Holds bytes that never occur in UTF-8, lead bytes without their continuation, inside quotes
    // and after a backslash too, and the control character U+0001, which XML 1.0 does not allow
    // even when escaped.
    Laid e = lay("\xFF\xFE x \xC3 \x01 \"\xE2\x82\" \\\xF0");
    EXPECT_TRUE(e.has("x"));
    // Broken sequences come out as U+FFFD, so the markup is valid UTF-8.
    EXPECT_EQ(utf16_to_utf8(utf8_to_utf16(e.layout.svg)), e.layout.svg);
    // Neither 0xFF nor 0xFE can start a sequence, so each becomes its own U+FFFD, and the two stay
    // together in one text.
    EXPECT_TRUE(e.has("\uFFFD\uFFFD"));
}

TEST(Equation, DeepNestingIsBounded) {
    struct Case {
        const char* open;
        const char* close;
    };
    // One entry for each structure that can hold another. Prefix forms such as "sqrt " nest
    // without a closing part, so their close is empty.
    const Case cases[] = {{"{", "}"},         {"sqrt ", ""},    {"LEFT ( ", " RIGHT )"},
                          {"x^{", "}"},       {"matrix{", "}"}, {"hat ", ""},
                          {"root 2 of ", ""}, {"{a over ", "}"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.open);
        std::string script;
        // A parser that recursed for every one of the 5000 levels would use stack in proportion to
        // the script, so a depth limit has to cut in.
        for (int i = 0; i < 5000; ++i) {
            script += c.open;
        }
        script += "qq";
        for (int i = 0; i < 5000; ++i) {
            script += c.close;
        }
        Laid e = lay(script);
        EXPECT_TRUE(std::isfinite(e.layout.width_px) && std::isfinite(e.layout.height_px));
        // Allows 400 bytes of SVG per byte of script. Output that grew with depth times length
        // would pass this bound at such sizes.
        EXPECT_LT(e.layout.svg.size(), 400 * script.size());
        // Past the depth limit the rest is shown as written: the innermost letters survive.
        EXPECT_TRUE(std::any_of(e.texts.begin(), e.texts.end(), [](const Text& t) {
            // Searches inside the text because the part shown as written may carry braces or words
            // along with the letters.
            return t.text.find("qq") != std::string::npos;
        }));
    }
    // Shallow nesting is laid out properly.
    Laid shallow = lay("{{{{{{{{x}}}}}}}}^2");
    // Eight levels are below the limit, so the braces still group and the script is raised over x.
    EXPECT_LT(shallow.text("2").y, shallow.text("x").y);
}

TEST(Equation, LongScriptsGrowLinearly) {
    std::string lines;
    for (int i = 0; i < 20000; ++i) {
        lines += "a over b # ";
    }
    FixedMetricMeasurer measurer;
    // Called directly and not through lay, so this long output is not parsed as XML; only its size
    // and height are checked.
    EquationLayout e = layout_equation(lines, PX, 0, measurer);
    EXPECT_LT(e.svg.size(), 400 * lines.size());
    // 20000 lines of at least one em make 320000 px, so the lines are really stacked and not
    // dropped past some count.
    EXPECT_GT(e.height_px, 20000 * PX);

    // Chains that each link would nest one deeper: all their parts are still drawn.
    for (const char* link : {" over 2", "^2", "_2", " over {2}^2", " from 2"}) {
        SCOPED_TRACE(link);
        std::string chain = "1";
        for (int i = 0; i < 5000; ++i) {
            chain += link;
        }
        Laid c = lay(chain);
        EXPECT_LT(c.layout.svg.size(), 400 * chain.size());
        // Each link holds one "2", except " over {2}^2", which holds two and so gives 10000. The
        // text must equal "2" exactly, so digits lumped together in one flattened text would not
        // count.
        EXPECT_EQ(std::count_if(c.texts.begin(), c.texts.end(),
                                [](const Text& t) { return t.text == "2"; }),
                  std::string_view(link) == " over {2}^2" ? 10000 : 5000);
    }
    // Short chains nest: "a over b over c" is (a/b)/c.
    Laid nested = lay("a over b over c");
    EXPECT_EQ(nested.strokes.size(), 2u);
    // b is the denominator of the inner fraction, which stands above the outer rule. Read as
    // a/(b/c), b would be below that rule instead.
    EXPECT_LT(nested.text("b").y, nested.layout.baseline_px);
    EXPECT_GT(nested.text("c").y, nested.layout.baseline_px);
}

TEST(Equation, UnusableFontSizesGiveAnEmptyBox) {
    FixedMetricMeasurer measurer;
    // NaN compares false with everything, so a test for px <= 0 alone would let it through.
    for (double px : {0.0, -3.0, std::nan("")}) {
        EquationLayout e = layout_equation("x", px, 0, measurer);
        EXPECT_TRUE(e.svg.empty());
        EXPECT_EQ(e.width_px, 0);
    }
    // A huge but finite size must not overflow to infinity on the way to the width.
    EXPECT_TRUE(std::isfinite(layout_equation("x", 1e300, 0, measurer).width_px));
}

// ---------------------------------------------------------------------------------------------
// The shared sample document

TEST(Equation, SampleDocumentScriptLaysOut) {
    const std::filesystem::path path =
        std::filesystem::path(LUMADOC_FIXTURES_DIR) / "hwp5_equation_mac.hwp";
    if (!std::filesystem::exists(path)) {
        // Without the sample file the test is skipped and not failed, so the suite also runs where
        // the samples are absent.
        GTEST_SKIP() << "sample documents not found at " << LUMADOC_FIXTURES_DIR;
    }
    std::ifstream in(path, std::ios::binary);
    // istreambuf_iterator hands over raw bytes; istream_iterator would skip those that look like
    // white space. The {} is the end-of-stream iterator.
    std::vector<uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
    auto doc = open_document(bytes);
    ASSERT_TRUE(doc) << doc.error().message;
    std::string script;
    for (const auto& section : doc.value().sections) {
        for (const auto& p : section.paragraphs) {
            for (const auto& c : p.controls) {
                if (c.kind == ControlKind::Equation) {
                    // Each equation overwrites the one before, so the last one found counts. Only
                    // controls of the sections' own paragraphs are visited.
                    script = c.script;
                }
            }
        }
    }
    // Stops here if no equation was found, since script would then be empty. Past this point the
    // script is the same as in the first test, so the same three texts are expected.
    ASSERT_EQ(script, "x=1");
    Laid e = lay(script);
    ASSERT_EQ(e.texts.size(), 3u);
    EXPECT_TRUE(e.texts[0].italic);
    EXPECT_EQ(e.texts[1].text, "=");
}

} // namespace
} // namespace lumadoc::engine
