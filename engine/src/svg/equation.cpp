/*
 * Turns an equation script into SVG elements together with the width, height and baseline needed
 * to place them. The lexer hands out tokens on demand and the parser descends through grid,
 * sequence, item, primary and word, laying out as it reads: there is no syntax tree, as each step
 * returns a box of positioned glyphs and outlines that its parent shifts into place. All the
 * parser methods advance the same lexer, so a method must leave a token it does not handle for its
 * caller. Malformed scripts raise no error; what can be read is drawn. The finished box is written
 * out at the end, moved down so that its top lies at y = 0.
 */
#include "svg/equation.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "model/unicode.hpp"
#include "svg/svg_text.hpp"

namespace lumadoc::engine {
namespace {

// The parser recurses once per nesting level; deeper groups are shown as their source text.
constexpr int MAX_DEPTH = 32;

// Proportions of the current font size.
constexpr double AXIS = 0.25;    // height of fraction bars and of the centre of big operators
constexpr double RULE = 0.05;    // fraction bars, radicals, decorations
constexpr double THIN = 0.17;    // around functions and big operators, after commas
constexpr double MEDIUM = 0.22;  // around binary operators
constexpr double THICK = 0.28;   // around relations
constexpr double SPACE = 0.3;    // "~"
constexpr double QUARTER = 0.08; // "`"

// Spacing class of an item. hlist picks the gap between two neighbours from their pair of classes,
// and text estimates a lower height for Bin and Rel.
enum class Cls : uint8_t { Ord, Op, Bin, Rel, Open, Close, Punct, Space };
// Where item puts scripts: above and below, tight beside an integral sign, or, for None, as
// ordinary scripts unless "from" or "to" asks for stacking.
enum class Limits : uint8_t { None, Stacked, Beside };
// Auto lets the kind of symbol decide, so identifiers slant and function names stand upright; the
// other two override that for whatever consults slanted.
enum class Font : uint8_t { Auto, Roman, Italic };

struct Pt {
    double x;
    double y;
};

// Text drawn from the left end of its baseline.
struct Glyph {
    double x = 0;
    double y = 0;
    double size = 0;
    // Measured width in pixels. It goes out as textLength, so a viewer with a different font still
    // fills the space laid out here; 0 leaves the attribute out.
    double advance = 0;
    bool italic = false;
    bool bold = false;
    std::string text;
};

// An outline: 'M' and 'L' take one point, 'Q' two (control, end). Stroked, or filled when the
// stroke is 0.
struct Shape {
    // A view that owns nothing, so it must point at storage outliving the shape, as the string
    // literals used here do.
    std::string_view ops;
    std::vector<Pt> pts;
    double stroke = 0;
};

// Origin at the left end of the baseline, y growing downwards as in SVG.
struct Box {
    double w = 0;
    // Distances from the baseline, asc upwards and desc downwards, so the box covers y from -asc
    // to desc.
    double asc = 0;
    double desc = 0;
    std::vector<Glyph> glyphs;
    std::vector<Shape> shapes;

    // Moves the child's drawing over without touching w, asc or desc, for callers such as grid
    // that work out their own size. It visits everything in the child, so content is handled again
    // at each level it passes through.
    void put(Box&& b, double dx, double dy) {
        for (auto& g : b.glyphs) {
            g.x += dx;
            g.y += dy;
            glyphs.push_back(std::move(g));
        }
        for (auto& s : b.shapes) {
            for (auto& p : s.pts) {
                p.x += dx;
                p.y += dy;
            }
            shapes.push_back(std::move(s));
        }
    }
    // Moves a child in with its origin at (x, y), growing this box to hold it.
    void place(Box&& b, double x, double y) {
        w = std::max(w, x + b.w);
        // A child with asc 10 and desc 2 placed at y = -5 reaches 15 above the baseline; its lower
        // edge becomes -3, which max ignores.
        asc = std::max(asc, b.asc - y);
        desc = std::max(desc, b.desc + y);
        put(std::move(b), x, y);
    }
};

// One laid-out item of a row, with the facts its neighbours and scripts need. Atom{box} alone
// gives an ordinary item without special limits, which is what fractions, radicals and groups
// become.
struct Atom {
    Box box;
    Cls cls = Cls::Ord;
    Limits limits = Limits::None;
    bool italic = false; // ends in a slanted letter: superscripts keep clear of its top
};

// Settings inherited down the recursion. Methods that change one work on their own copy, so the
// caller's settings survive.
struct Ctx {
    int level = 0; // 0 text, 1 scripts, 2 and more scripts of scripts
    Font font = Font::Auto;
    bool bold = false;
};

// ---------------------------------------------------------------------------------------------
// Vocabulary

// clang-format off
enum class Kw : uint8_t {
    // The order matters: word treats the range from Over to To as infix, so a keyword that begins
    // an operand must stay outside that range.
    None, Over, Atop, Sup, Sub, From, To, Sqrt, Root, Of, Left, Right,
    Matrix, Pmatrix, Bmatrix, Dmatrix, Pile, Lpile, Rpile, Cases, Eqalign, Rm, It, Bold,
    Bar, Hat, Vec, Dot, Ddot, Tilde, Check, Acute, Grave, Overline, Underline, Dyad, Lim
};
// clang-format on

struct Keyword {
    std::string_view name;
    Kw kw;
};

// Whole words are compared, so the order of entries is free. word looks here before the other
// tables, so a name added here hides the same name in them.
constexpr Keyword KEYWORDS[] = {{"over", Kw::Over},
                                {"atop", Kw::Atop},
                                {"sqrt", Kw::Sqrt},
                                {"root", Kw::Root},
                                {"of", Kw::Of},
                                {"sup", Kw::Sup},
                                {"sub", Kw::Sub},
                                {"from", Kw::From},
                                {"to", Kw::To},
                                {"left", Kw::Left},
                                {"right", Kw::Right},
                                {"matrix", Kw::Matrix},
                                {"pmatrix", Kw::Pmatrix},
                                {"bmatrix", Kw::Bmatrix},
                                {"dmatrix", Kw::Dmatrix},
                                {"pile", Kw::Pile},
                                {"lpile", Kw::Lpile},
                                {"rpile", Kw::Rpile},
                                {"cases", Kw::Cases},
                                {"eqalign", Kw::Eqalign},
                                {"rm", Kw::Rm},
                                {"it", Kw::It},
                                {"bold", Kw::Bold},
                                {"bar", Kw::Bar},
                                {"hat", Kw::Hat},
                                {"vec", Kw::Vec},
                                {"dot", Kw::Dot},
                                {"ddot", Kw::Ddot},
                                {"tilde", Kw::Tilde},
                                {"check", Kw::Check},
                                {"acute", Kw::Acute},
                                {"grave", Kw::Grave},
                                {"overline", Kw::Overline},
                                {"underline", Kw::Underline},
                                {"under", Kw::Underline},
                                {"dyad", Kw::Dyad},
                                {"lim", Kw::Lim}};

struct Greek {
    std::string_view name;
    std::string_view small;
    std::string_view capital; // empty: the capitalised name means the small letter too
};

// Case is ignored for the match and only the first letter picks the form: "Gamma" and "GAMMA" both
// give the capital, "gAMMA" the small letter.
constexpr Greek GREEK[] = {
    {"alpha", "α", "Α"},   {"beta", "β", "Β"},      {"gamma", "γ", "Γ"},   {"delta", "δ", "Δ"},
    {"epsilon", "ε", "Ε"}, {"zeta", "ζ", "Ζ"},      {"eta", "η", "Η"},     {"theta", "θ", "Θ"},
    {"iota", "ι", "Ι"},    {"kappa", "κ", "Κ"},     {"lambda", "λ", "Λ"},  {"mu", "μ", "Μ"},
    {"nu", "ν", "Ν"},      {"xi", "ξ", "Ξ"},        {"omicron", "ο", "Ο"}, {"pi", "π", "Π"},
    {"rho", "ρ", "Ρ"},     {"sigma", "σ", "Σ"},     {"tau", "τ", "Τ"},     {"upsilon", "υ", "Υ"},
    {"phi", "φ", "Φ"},     {"chi", "χ", "Χ"},       {"psi", "ψ", "Ψ"},     {"omega", "ω", "Ω"},
    {"vartheta", "ϑ", ""}, {"varphi", "ϕ", ""},     {"varsigma", "ς", ""}, {"varpi", "ϖ", ""},
    {"varrho", "ϱ", ""},   {"varepsilon", "ϵ", ""},
};

// Arrows: the lowercase name is the single arrow, a capitalised one the double arrow.
constexpr Greek ARROWS[] = {
    {"larrow", "←", "⇐"},  {"rarrow", "→", "⇒"},    {"lrarrow", "↔", "⇔"},
    {"uparrow", "↑", "⇑"}, {"downarrow", "↓", "⇓"}, {"udarrow", "↕", "⇕"},
};

struct Symbol {
    std::string_view name; // lowercase word, or the characters of an operator
    std::string_view utf8;
    Cls cls;
};

// Matched as whole words, so "in" is not found at the start of "int" or "inf". Names must be
// lowercase, as only the script's side is folded.
constexpr Symbol SYMBOLS[] = {
    {"times", "×", Cls::Bin},     {"cdot", "⋅", Cls::Bin},      {"div", "÷", Cls::Bin},
    {"pm", "±", Cls::Bin},        {"plusminus", "±", Cls::Bin}, {"mp", "∓", Cls::Bin},
    {"minusplus", "∓", Cls::Bin}, {"circ", "∘", Cls::Bin},      {"bullet", "∙", Cls::Bin},
    {"oplus", "⊕", Cls::Bin},     {"ominus", "⊖", Cls::Bin},    {"otimes", "⊗", Cls::Bin},
    {"odot", "⊙", Cls::Bin},      {"oslash", "⊘", Cls::Bin},    {"cup", "∪", Cls::Bin},
    {"cap", "∩", Cls::Bin},       {"wedge", "∧", Cls::Bin},     {"vee", "∨", Cls::Bin},
    {"setminus", "∖", Cls::Bin},  {"star", "⋆", Cls::Bin},      {"le", "≤", Cls::Rel},
    {"leq", "≤", Cls::Rel},       {"ge", "≥", Cls::Rel},        {"geq", "≥", Cls::Rel},
    {"ne", "≠", Cls::Rel},        {"neq", "≠", Cls::Rel},       {"approx", "≈", Cls::Rel},
    {"sim", "∼", Cls::Rel},       {"simeq", "≃", Cls::Rel},     {"equiv", "≡", Cls::Rel},
    {"cong", "≅", Cls::Rel},      {"propto", "∝", Cls::Rel},    {"in", "∈", Cls::Rel},
    {"notin", "∉", Cls::Rel},     {"owns", "∋", Cls::Rel},      {"ni", "∋", Cls::Rel},
    {"subset", "⊂", Cls::Rel},    {"supset", "⊃", Cls::Rel},    {"subseteq", "⊆", Cls::Rel},
    {"supseteq", "⊇", Cls::Rel},  {"prec", "≺", Cls::Rel},      {"succ", "≻", Cls::Rel},
    {"ll", "≪", Cls::Rel},        {"gg", "≫", Cls::Rel},        {"perp", "⊥", Cls::Rel},
    {"parallel", "∥", Cls::Rel},  {"doteq", "≐", Cls::Rel},     {"mapsto", "↦", Cls::Rel},
    {"inf", "∞", Cls::Ord},       {"infinity", "∞", Cls::Ord},  {"partial", "∂", Cls::Ord},
    {"nabla", "∇", Cls::Ord},     {"forall", "∀", Cls::Ord},    {"exist", "∃", Cls::Ord},
    {"exists", "∃", Cls::Ord},    {"emptyset", "∅", Cls::Ord},  {"aleph", "ℵ", Cls::Ord},
    {"hbar", "ℏ", Cls::Ord},      {"ell", "ℓ", Cls::Ord},       {"angle", "∠", Cls::Ord},
    {"triangle", "△", Cls::Ord},  {"therefore", "∴", Cls::Ord}, {"because", "∵", Cls::Ord},
    {"deg", "°", Cls::Ord},       {"degree", "°", Cls::Ord},    {"prime", "′", Cls::Ord},
    {"cdots", "⋯", Cls::Ord},     {"ldots", "…", Cls::Ord},     {"dots", "…", Cls::Ord},
    {"vdots", "⋮", Cls::Ord},     {"ddots", "⋱", Cls::Ord},     {"lnot", "¬", Cls::Ord},
    {"neg", "¬", Cls::Ord},       {"dagger", "†", Cls::Ord},    {"ddagger", "‡", Cls::Ord},
    {"langle", "⟨", Cls::Open},   {"rangle", "⟩", Cls::Close},  {"lceil", "⌈", Cls::Open},
    {"rceil", "⌉", Cls::Close},   {"lfloor", "⌊", Cls::Open},   {"rfloor", "⌋", Cls::Close},
    {"lbrace", "{", Cls::Open},   {"rbrace", "}", Cls::Close},
};

// Longest first, so that "<=" wins over "<".
constexpr Symbol OPERATORS[] = {
    {"<=>", "⇔", Cls::Rel}, {"<->", "↔", Cls::Rel}, {"->", "→", Cls::Rel},  {"=>", "⇒", Cls::Rel},
    {"<=", "≤", Cls::Rel},  {">=", "≥", Cls::Rel},  {"!=", "≠", Cls::Rel},  {"==", "≡", Cls::Rel},
    {"<<", "≪", Cls::Rel},  {">>", "≫", Cls::Rel},  {"+-", "±", Cls::Bin},  {"-+", "∓", Cls::Bin},
    {"+", "+", Cls::Bin},   {"-", "−", Cls::Bin},   {"*", "∗", Cls::Bin},   {"=", "=", Cls::Rel},
    {"<", "<", Cls::Rel},   {">", ">", Cls::Rel},   {":", ":", Cls::Rel},   {",", ",", Cls::Punct},
    {";", ";", Cls::Punct}, {"(", "(", Cls::Open},  {"[", "[", Cls::Open},  {")", ")", Cls::Close},
    {"]", "]", Cls::Close}, {"!", "!", Cls::Close}, {"?", "?", Cls::Close}, {"'", "′", Cls::Ord},
};

// Upright, with a thin space before an ordinary argument.
constexpr std::string_view FUNCTIONS[] = {
    "sin",  "cos",  "tan",  "cot",  "sec", "csc", "arcsin", "arccos", "arctan",
    "sinh", "cosh", "tanh", "coth", "log", "ln",  "lg",     "exp",    "det",
    "max",  "min",  "gcd",  "lcm",  "mod", "dim", "ker",    "hom",    "arg",
};

// In a row these all count as Cls::Op, whatever the table says; word reads the class here just to
// tell integrals from the rest.
constexpr Symbol BIG_OPERATORS[] = {
    {"sum", "∑", Cls::Op},     {"prod", "∏", Cls::Op},     {"coprod", "∐", Cls::Op},
    {"union", "⋃", Cls::Op},   {"inter", "⋂", Cls::Op},    {"bigcup", "⋃", Cls::Op},
    {"bigcap", "⋂", Cls::Op},  {"bigoplus", "⨁", Cls::Op}, {"bigotimes", "⨂", Cls::Op},
    {"bigodot", "⨀", Cls::Op}, {"int", "∫", Cls::Rel},     {"dint", "∬", Cls::Rel},
    {"tint", "∭", Cls::Rel},   {"oint", "∮", Cls::Rel},    {"odint", "∯", Cls::Rel},
    {"otint", "∰", Cls::Rel},
}; // Cls::Rel marks integrals here: their limits go beside them

// Covers ASCII whatever the locale is, so the bytes of multi-byte UTF-8 characters never count as
// letters.
bool is_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
// The word against a lowercase name, ignoring the word's case.
bool iequals(std::string_view word, std::string_view lower) {
    if (word.size() != lower.size()) {
        return false;
    }
    for (size_t i = 0; i < word.size(); ++i) {
        char c = word[i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != lower[i]) {
            return false;
        }
    }
    return true;
}

// Linear search that returns a pointer into the static table, or null. The first match wins, and T
// needs a lowercase member called name.
template <typename T, size_t N> const T* find_word(const T (&table)[N], std::string_view word) {
    for (const T& entry : table) {
        if (iequals(word, entry.name)) {
            return &entry;
        }
    }
    return nullptr;
}

Kw keyword(std::string_view word) {
    const Keyword* k = find_word(KEYWORDS, word);
    return k ? k->kw : Kw::None;
}

// ---------------------------------------------------------------------------------------------
// Tokens

// Kinds from End on never start an item.
// clang-format off
enum class T : uint8_t {
    // primary rejects closers, script signs and spaces with one comparison against End, so a new
    // kind has to go on the correct side of it.
    Word, Number, Quoted, Symbol, Literal, LBrace, End, RBrace, Sup, Sub, Amp, Hash, Space, Thin
};
// clang-format on

struct Token {
    // A default token is the end marker, which scan returns once the script is used up.
    T kind = T::End;
    std::string_view text;
};

// Cuts the script into tokens with one token of lookahead. Token texts are views into the script,
// which therefore has to outlive the lexer and its tokens. delimiter and group_source read raw
// characters instead, because braces mean something else to them.
class Lexer {
public:
    explicit Lexer(std::string_view s) : m_s(s) {}

    // The reference is to a stored token that a later scan overwrites, so callers that read on
    // keep a copy.
    const Token& peek() {
        if (!m_ready) {
            m_token = scan();
            m_ready = true;
        }
        return m_token;
    }
    // Past the end it goes on returning End tokens, so callers need no check before calling it.
    Token next() {
        peek();
        m_ready = false;
        ++m_consumed;
        return m_token;
    }
    // sequence compares this count before and after an item to notice that nothing was taken.
    size_t consumed() const { return m_consumed; }

    // The delimiter after LEFT or RIGHT, read from the characters themselves since "{" there is
    // a brace, not a group. 0 for "." and for none.
    char32_t delimiter();
    // After "{": the source up to the matching "}", which is consumed.
    std::string_view group_source();

private:
    // Puts the position back to where the waiting token began, so raw reads see its characters
    // again. With no token waiting it does nothing.
    void unpeek() {
        if (m_ready) {
            m_pos = m_token_start;
            m_ready = false;
        }
    }
    void skip_blank() {
        // Control characters count as blanks too. Blanks only separate tokens; visible space comes
        // from "~", "`", quoted text and the gaps hlist adds.
        while (m_pos < m_s.size() &&
               (static_cast<unsigned char>(m_s[m_pos]) <= 0x20 || m_s[m_pos] == 0x7F)) {
            ++m_pos;
        }
    }
    Token scan();

    std::string_view m_s;
    size_t m_pos = 0;
    size_t m_token_start = 0;
    size_t m_consumed = 0;
    Token m_token;
    bool m_ready = false;
};

// Tries runs first (letters, digits, non-ASCII), then single-character signs, quotes and escapes,
// then operators; whatever is left becomes a literal. "2x^{10}" comes out as Number 2, Word x,
// Sup, LBrace, Number 10, RBrace.
Token Lexer::scan() {
    skip_blank();
    m_token_start = m_pos;
    const size_t n = m_s.size();
    if (m_pos >= n) {
        return {};
    }
    const size_t start = m_pos;
    const char c = m_s[m_pos];
    auto upto = [&](T kind) { return Token{kind, m_s.substr(start, m_pos - start)}; };
    if (is_alpha(c)) {
        // Digits end a word, so "x2" is the word x followed by the number 2, while "xy" stays one
        // word.
        while (m_pos < n && is_alpha(m_s[m_pos])) {
            ++m_pos;
        }
        return upto(T::Word);
    }
    if (is_digit(c)) {
        // Dots count only after a first digit: "3.14" is one number, and ".5" is a literal dot
        // followed by 5.
        while (m_pos < n && (is_digit(m_s[m_pos]) || m_s[m_pos] == '.')) {
            ++m_pos;
        }
        return upto(T::Number);
    }
    if (static_cast<unsigned char>(c) >= 0x80) {
        // Non-ASCII bytes stay together in one literal, so a multi-byte character is never split
        // between tokens.
        while (m_pos < n && static_cast<unsigned char>(m_s[m_pos]) >= 0x80) {
            ++m_pos;
        }
        return upto(T::Literal);
    }
    ++m_pos;
    // Parallel to SINGLE_KINDS by index: a character added to one needs its kind at the same place
    // in the other.
    constexpr std::string_view SINGLE = "{}^_&#~`";
    constexpr T SINGLE_KINDS[] = {T::LBrace, T::RBrace, T::Sup,   T::Sub,
                                  T::Amp,    T::Hash,   T::Space, T::Thin};
    if (size_t k = SINGLE.find(c); k != std::string_view::npos) {
        return upto(SINGLE_KINDS[k]);
    }
    switch (c) {
    case '"': {
        // find gives npos when the closing quote is missing, and min then turns the rest of the
        // script into the quoted text. The quotes themselves are left out.
        size_t end = std::min(m_s.find('"', m_pos), n);
        Token t{T::Quoted, m_s.substr(m_pos, end - m_pos)};
        m_pos = std::min(end + 1, n);
        return t;
    }
    case '\\': {
        // The next character as itself: "\{" is a brace, "\over" the letter o and "ver".
        size_t from = m_pos;
        if (m_pos < n) {
            ++m_pos;
            // Takes in UTF-8 continuation bytes (10xxxxxx), so an escaped non-ASCII character
            // stays whole. A backslash at the very end yields an empty literal, which draws
            // nothing.
            while (m_pos < n && (static_cast<unsigned char>(m_s[m_pos]) & 0xC0) == 0x80) {
                ++m_pos;
            }
        }
        return Token{T::Literal, m_s.substr(from, m_pos - from)};
    }
    default:
        break;
    }
    for (const Symbol& op : OPERATORS) {
        if (m_s.substr(start).starts_with(op.name)) {
            m_pos = start + op.name.size();
            return upto(T::Symbol);
        }
    }
    // Characters such as "/" and "|" end up here and are drawn as they are.
    return upto(T::Literal);
}

char32_t Lexer::delimiter() {
    unpeek();
    skip_blank();
    const size_t n = m_s.size();
    if (m_pos >= n) {
        return 0;
    }
    if (is_alpha(m_s[m_pos])) {
        size_t end = m_pos;
        while (end < n && is_alpha(m_s[end])) {
            ++end;
        }
        static constexpr struct {
            std::string_view name;
            char32_t cp;
        } WORDS[] = {{"langle", 0x27E8}, {"rangle", 0x27E9}, {"lceil", 0x2308},
                     {"rceil", 0x2309},  {"lfloor", 0x230A}, {"rfloor", 0x230B},
                     {"lbrace", '{'},    {"rbrace", '}'},    {"vert", '|'}};
        for (const auto& w : WORDS) {
            if (iequals(m_s.substr(m_pos, end - m_pos), w.name)) {
                m_pos = end;
                return w.cp;
            }
        }
        return 0; // not a delimiter: the word stays for the content
    }
    // Looks past an optional backslash without committing. m_pos moves only once a character is
    // accepted, so "left +" consumes nothing here and "+" stays for the content.
    size_t at = m_pos;
    if (m_s[at] == '\\' && at + 1 < n) {
        ++at;
    }
    const char c = m_s[at];
    // Checked before the single bar, which would otherwise take the first half and leave the
    // second as content.
    if (c == '|' && at + 1 < n && m_s[at + 1] == '|') {
        m_pos = at + 2;
        return 0x2016;
    }
    if (c == '.' || std::string_view("()[]{}|<>").find(c) != std::string_view::npos) {
        m_pos = at + 1;
    }
    // m_pos > at means that the character was accepted. "<" and ">" become angle brackets, and "."
    // is consumed but gives 0, so fence draws nothing on that side.
    return c == '<' ? 0x27E8 : c == '>' ? 0x27E9 : c == '.' ? 0 : m_pos > at ? c : 0;
}

std::string_view Lexer::group_source() {
    unpeek();
    const size_t start = m_pos;
    // Starts at 1 for the brace already taken by the caller. From "a{b}c} d" the count goes 1, 2,
    // 1, 0 and the result is "a{b}c". Without a matching brace the rest of the script is returned.
    // A loop is used because this serves groups too deep for recursion.
    size_t open = 1;
    for (; m_pos < m_s.size(); ++m_pos) {
        if (m_s[m_pos] == '{') {
            ++open;
        } else if (m_s[m_pos] == '}' && --open == 0) {
            return m_s.substr(start, m_pos++ - start);
        }
    }
    return m_s.substr(start);
}

// ---------------------------------------------------------------------------------------------
// Layout

Shape line(double x1, double y1, double x2, double y2, double stroke) {
    // write_svg recognises exactly "ML" with a stroke and writes a line element instead of a path.
    return Shape{"ML", {{x1, y1}, {x2, y2}}, stroke};
}

// A filled dot, four quadratic arcs.
Shape dot(double cx, double cy, double r) {
    // Goes round from the rightmost point, with the corners of the enclosing square as control
    // points. The zero stroke makes write_svg close and fill it.
    return Shape{"MQQQQ",
                 {{cx + r, cy},
                  {cx + r, cy + r},
                  {cx, cy + r},
                  {cx - r, cy + r},
                  {cx - r, cy},
                  {cx - r, cy - r},
                  {cx, cy - r},
                  {cx + r, cy - r},
                  {cx + r, cy}},
                 0};
}

// Stacks limits centred above and below a base.
Box stack(Box base, std::optional<Box> over, std::optional<Box> under, double f) {
    // The widest part sets the width and the others are centred in it: a base 20 wide over a limit
    // 30 wide starts at x = 5.
    const double w = std::max({base.w, over ? over->w : 0, under ? under->w : 0});
    const double base_asc = base.asc;
    const double base_desc = base.desc;
    Box out;
    out.place(std::move(base), (w - base.w) / 2, 0);
    if (over) {
        // Negative y lifts the box. Adding the limit's own descent leaves its lower edge 0.12 f
        // above the top of the base.
        out.place(std::move(*over), (w - over->w) / 2, -(base_asc + 0.12 * f + over->desc));
    }
    if (under) {
        out.place(std::move(*under), (w - under->w) / 2, base_desc + 0.12 * f + under->asc);
    }
    return out;
}

// Superscript raised, subscript lowered, both after the base.
Box scripts(Box base, std::optional<Box> sup, std::optional<Box> sub, double f, double sup_kern,
            double sub_kern) {
    double u = 0;
    double v = 0;
    if (sup) {
        // The largest of three needs: a least raise, staying near the top of a tall base, and
        // keeping the script's lower edge 0.12 f above the baseline.
        u = std::max({0.4 * f, base.asc - 0.25 * f, sup->desc + 0.12 * f});
    }
    if (sub) {
        // The last term keeps the top of the subscript from rising more than 0.4 f above the
        // baseline.
        v = std::max({0.2 * f, base.desc - 0.15 * f, sub->asc - 0.4 * f});
    }
    if (sup && sub) {
        // Clear space between the two scripts. For "x_1^2" at 20 px the raise is 8 and the drop 4;
        // the subscript is 9.8 high, so the gap is 8 - (9.8 - 4) = 2.2. The wanted gap is 3, so
        // the subscript moves down by 0.8 while the superscript stays.
        double gap = (u - sup->desc) - (sub->asc - v);
        v += std::max(0.0, 0.15 * f - gap);
    }
    const double bw = base.w;
    Box out;
    out.place(std::move(base), 0, 0);
    if (sup) {
        out.place(std::move(*sup), bw + sup_kern, -u);
    }
    if (sub) {
        // With an empty base a negative kern would start the subscript left of the box; max holds
        // it at 0.
        out.place(std::move(*sub), std::max(0.0, bw + sub_kern), v);
    }
    out.w += 0.04 * f;
    return out;
}

// Hangs numerator and denominator from the axis, not the baseline. At 20 px the bar is 1 thick at
// y = -5, the numerator ends at -7.9 and the denominator begins at -2.1. Without a rule t is 0 and
// the two gaps meet at the axis. Either part may be empty.
Box fraction(Box num, Box den, double f, bool rule) {
    const double t = rule ? RULE * f : 0;
    const double gap = 0.12 * f;
    const double pad = 0.1 * f;
    const double a = AXIS * f;
    const double w = std::max(num.w, den.w) + 2 * pad;
    Box out;
    out.w = w;
    if (rule) {
        out.shapes.push_back(line(pad / 2, -a, w - pad / 2, -a, t));
    }
    out.place(std::move(num), (w - num.w) / 2, -(a + t / 2 + gap + num.desc));
    out.place(std::move(den), (w - den.w) / 2, -a + t / 2 + gap + den.asc);
    return out;
}

Box radical(Box x, std::optional<Box> index, double f) {
    const double t = RULE * f;
    const double top = -(x.asc + 0.12 * f);
    const double bottom = std::max(x.desc, 0.05 * f);
    // The tick begins half way up the sign, but at most 0.5 f above its bottom, so a tall radicand
    // does not stretch the hook. At 20 px, with top -42.4 and bottom 10, mid is 10 - 0.5 * 20 = 0.
    const double mid = bottom - 0.5 * std::min(bottom - top, f);
    const double sign = 0.55 * f;
    double dx = 0;
    Box out;
    if (index) {
        // The index sits on the tick; the sign moves right when the index is wider.
        const double ix = 0.35 * f - index->w;
        // At 20 px there is room for an index 7 wide. One 4 wide goes at x = 3 and the sign stays
        // put; one 10 wide goes at x = 0 and pushes the sign right by 3.
        dx = std::max(0.0, -ix);
        out.place(std::move(*index), std::max(ix, 0.0), mid - 0.12 * f - index->desc);
    }
    const double right = dx + sign + x.w + 0.1 * f;
    out.shapes.push_back(Shape{"MLLLL",
                               {{dx, mid},
                                {dx + 0.12 * f, mid - 0.06 * f},
                                {dx + 0.3 * f, bottom},
                                {dx + sign, top},
                                {right, top}},
                               t});
    // Shapes pushed directly do not grow the box as place does, so the outline's extent, with half
    // the stroke, is added by hand.
    out.asc = std::max(out.asc, -top + t / 2);
    out.desc = std::max(out.desc, bottom + t / 2);
    out.place(std::move(x), dx + sign + 0.05 * f, 0);
    out.w = right + 0.05 * f;
    return out;
}

// The left-hand counterpart of a closing delimiter, 0 for others.
char32_t mirror(char32_t d) {
    constexpr char32_t PAIRS[][2] = {{')', '('},       {']', '['},       {'}', '{'},
                                     {0x27E9, 0x27E8}, {0x2309, 0x2308}, {0x230B, 0x230A}};
    for (const auto& p : PAIRS) {
        if (p[0] == d) {
            return p[1];
        }
    }
    return 0;
}

// Recursive descent that measures and positions while reading. Groups lead from primary back to
// sequence, and matrices from word back to grid, so the depth argument has to grow along those
// loops for MAX_DEPTH to bound the recursion. The measurer is held by reference and must outlive
// the parser.
class Parser {
public:
    Parser(std::string_view script, double font_px, TextMeasurer& measurer)
        : m_lex(script), m_px(font_px), m_measurer(measurer) {}

    // The whole script is read as an unbraced aligned grid, so "&" and "#" work at the outermost
    // level. A script with neither comes back as a plain row.
    Box top() { return grid(Ctx{}, 0, false, 'e', 1.0); }

private:
    // JOINED: the sequence continues the cell before it, as after "&" in aligned equations.
    enum Stop : unsigned { STOP_BRACE = 1, STOP_GRID = 2, STOP_RIGHT = 4, JOINED = 8 };

    double size(const Ctx& c) const {
        // Sizes stop shrinking after the second level: 20 px gives 20, 14, 10 and then 10 again.
        return m_px * (c.level <= 0 ? 1.0 : c.level == 1 ? 0.7 : 0.5);
    }
    bool at(Kw k) { return m_lex.peek().kind == T::Word && keyword(m_lex.peek().text) == k; }
    static bool slanted(const Ctx& c, bool natural) {
        return c.font == Font::Italic || (c.font == Font::Auto && natural);
    }

    Box text(std::string_view s, double f, bool italic, bool bold, Cls cls);
    // italic serves twice: as the font style and as the mark that makes a following superscript
    // keep further away.
    Atom glyph_atom(std::string_view s, const Ctx& c, bool italic, Cls cls) {
        return Atom{text(s, size(c), italic, c.bold, cls), cls, Limits::None, italic};
    }
    Box delimiter(char32_t d, double ext, double f);
    Box fence(Box inner, char32_t open, char32_t close, double f);
    Box accent(Kw kind, Box x, double f, bool italic);

    Box sequence(Ctx c, int depth, unsigned stop);
    Box hlist(std::vector<Atom>& atoms, const Ctx& c, bool joined);
    Atom item(const Ctx& c, int depth);
    Atom primary(const Ctx& c, int depth);
    Atom word(const Ctx& c, int depth);
    Box grid(const Ctx& c, int depth, bool braced, char align, double col_gap);

    Lexer m_lex;
    double m_px;
    TextMeasurer& m_measurer;
};

// Makes a one-glyph box with its origin on the baseline. cls affects the height estimate and
// nothing else. An empty string gives an empty box without asking the measurer.
Box Parser::text(std::string_view s, double f, bool italic, bool bold, Cls cls) {
    Box b;
    if (s.empty()) {
        return b;
    }
    Glyph g;
    bool ascii = true;
    for (char ch : s) {
        ascii = ascii && static_cast<unsigned char>(ch) < 0x80;
    }
    // Malformed UTF-8 would make the whole SVG unreadable.
    g.text = ascii ? std::string(s) : utf16_to_utf8(utf8_to_utf16(s));
    g.size = f;
    g.italic = italic;
    g.bold = bold;
    // The measurer is given style, weight, size and family in that order, matching the attributes
    // write_svg puts on the text element, so that measured and drawn text agree.
    std::string font;
    if (italic) {
        font += "italic ";
    }
    if (bold) {
        font += "bold ";
    }
    append_number(font, f);
    font += "px ";
    font += EQUATION_FONT_FAMILY;
    double advance = m_measurer.measure(font, g.text);
    // A NaN, infinite or negative width would spoil every position after it, so it counts as 0.
    g.advance = std::isfinite(advance) && advance > 0 ? advance : 0;
    b.w = g.advance;

    // Heights from the letters' shapes: the measurer only knows advances.
    bool alnum = ascii;
    bool tall = !ascii;
    bool deep = false;
    for (char ch : s) {
        alnum = alnum && (is_alpha(ch) || is_digit(ch) || ch == '.');
        // Any character outside the list of low letters makes the run tall. At 20 px "xy" gets asc
        // 9.2 and desc 4, "b" gets asc 14 and desc 0.
        tall = tall || std::string_view("acemnorsuvwxzgpqy.").find(ch) == std::string_view::npos;
        deep = deep || std::string_view("gjpqy").find(ch) != std::string_view::npos ||
               (italic && ch == 'f');
    }
    // Signs get a modest height so that they do not enlarge the fences and rows around them.
    if (cls == Cls::Bin || cls == Cls::Rel) {
        b.asc = 0.6 * f;
        b.desc = 0.1 * f;
    } else if (alnum) {
        b.asc = (tall ? 0.7 : 0.46) * f;
        b.desc = deep ? 0.2 * f : 0;
    } else {
        b.asc = 0.75 * f;
        b.desc = 0.25 * f;
    }
    b.glyphs.push_back(std::move(g));
    return b;
}

// ext is the reach above and below the axis, so the height is 2 * ext. Up to 1.15 f the font's own
// character is used; taller ones are drawn as outlines, whose stroke keeps its thickness however
// high they grow.
Box Parser::delimiter(char32_t d, double ext, double f) {
    const double top = -AXIS * f - ext;
    const double bottom = -AXIS * f + ext;
    const double h = bottom - top;
    if (h <= 1.15 * f) {
        std::string s;
        append_utf8(s, d);
        return text(s, f, false, false, Cls::Open);
    }
    // Outlines are described in their opening form only; a closing delimiter uses its partner's
    // and is flipped below.
    const char32_t left = mirror(d) ? mirror(d) : d;
    const double t = RULE * f * 1.2;
    const double mid = (top + bottom) / 2;
    Shape s;
    s.stroke = t;
    double w = 0.35 * f;
    switch (left) {
    case '(':
        w = 0.3 * f + std::min(0.05 * h, 0.25 * f);
        // A quadratic curve gets only half way towards its control point, so the control at -0.45
        // w bulges the curve to 0.25 * 0.85 w * 2 - 0.5 * 0.45 w = 0.2 w, inside the box.
        s = Shape{"MQ", {{0.85 * w, top}, {-0.45 * w, mid}, {0.85 * w, bottom}}, t};
        break;
    case '[':
        s = Shape{
            "MLLL", {{0.85 * w, top}, {0.3 * w, top}, {0.3 * w, bottom}, {0.85 * w, bottom}}, t};
        break;
    case 0x2308:
        s = Shape{"MLL", {{0.85 * w, top}, {0.3 * w, top}, {0.3 * w, bottom}}, t};
        break;
    case 0x230A:
        s = Shape{"MLL", {{0.3 * w, top}, {0.3 * w, bottom}, {0.85 * w, bottom}}, t};
        break;
    case '{': {
        w = 0.45 * f;
        // Height of the bends, limited so that a tall brace grows in its straight parts.
        const double q = std::min(0.1 * h, 0.2 * f);
        const double r = 0.85 * w;
        const double m = 0.5 * w;
        const double l = 0.15 * w;
        // The operations take 1 + 2 + 1 + 2 + 2 + 1 + 2 = 11 points, and the two middle curves
        // meet in the nose at (l, mid). Changing the outline means keeping both lists in step.
        s = Shape{"MQLQQLQ",
                  {{r, top},
                   {m, top},
                   {m, top + q},
                   {m, mid - q},
                   {m, mid},
                   {l, mid},
                   {m, mid},
                   {m, mid + q},
                   {m, bottom - q},
                   {m, bottom},
                   {r, bottom}},
                  t};
        break;
    }
    case 0x27E8:
        w = 0.4 * f;
        s = Shape{"MLL", {{0.85 * w, top}, {0.2 * w, mid}, {0.85 * w, bottom}}, t};
        break;
    case 0x2016:
        w = 0.45 * f;
        s = Shape{
            "MLML", {{0.3 * w, top}, {0.3 * w, bottom}, {0.7 * w, top}, {0.7 * w, bottom}}, t};
        break;
    default: // '|'
        w = 0.3 * f;
        s = line(0.5 * w, top, 0.5 * w, bottom, t);
        break;
    }
    if (mirror(d)) {
        // Flipping x within the width turns the opening shape into the closing one; the operations
        // stay as they are.
        for (auto& p : s.pts) {
            p.x = w - p.x;
        }
    }
    Box b;
    b.w = w;
    b.asc = -top + t / 2;
    b.desc = bottom + t / 2;
    b.shapes.push_back(std::move(s));
    return b;
}

// Delimiters as tall as the content, symmetric about the axis.
Box Parser::fence(Box inner, char32_t open, char32_t close, double f) {
    // The side reaching further from the axis decides for both. "1 over 2" at 20 px has asc 21.9
    // and desc 11.9, so both sides give 16.9 and ext is 16.9 + 1.6 = 18.5. That is 37 high, beyond
    // the 23 allowed for a font character, so the delimiter is drawn as an outline.
    const double ext = std::max(inner.asc - AXIS * f, inner.desc + AXIS * f) + 0.08 * f;
    Box out;
    if (open) {
        out.place(delimiter(open, ext, f), 0, 0);
    }
    // Without an opening delimiter the content starts at 0, with no gap.
    out.place(std::move(inner), open ? out.w + 0.05 * f : 0, 0);
    if (close) {
        out.place(delimiter(close, ext, f), out.w + 0.05 * f, 0);
    }
    return out;
}

Box Parser::accent(Kw kind, Box x, double f, bool italic) {
    const double t = RULE * f;
    const double xw = x.w;
    // Marks rest this far from the letters, above them or below for underlines.
    const double y0 = kind == Kw::Underline ? x.desc + 0.1 * f + t : -(x.asc + 0.1 * f);
    // Centred over the letter, a little right of centre over a slanted one.
    double cx = xw / 2 + (italic ? 0.05 * f : 0);
    double half = std::max(0.4 * xw, 0.18 * f);
    const double hh = 0.16 * f;
    const double r = 0.065 * f; // dots
    std::vector<Shape> marks;
    // dir is 1 for a head pointing right and -1 for left; the barbs start 0.15 f behind the tip.
    auto head = [&](double tip, double dir, double y) {
        const double back = tip - dir * 0.15 * f;
        marks.push_back(Shape{"MLL", {{back, y - 0.09 * f}, {tip, y}, {back, y + 0.09 * f}}, t});
    };
    switch (kind) {
    case Kw::Overline:
    case Kw::Underline:
        // These two span the exact width, without the shift for slanted letters, while a bar
        // covers 0.8 of the width or at least 0.36 f.
        cx = xw / 2;
        half = xw / 2;
        [[fallthrough]];
    case Kw::Bar:
        // Half a stroke above y0, so the stroke's lower edge rests on y0. For underlines y0
        // already includes the thickness, which leaves 0.1 f clear below the content.
        marks.push_back(line(cx - half, y0 - t / 2, cx + half, y0 - t / 2, t));
        break;
    case Kw::Hat:
        marks.push_back(Shape{"MLL", {{cx - half, y0}, {cx, y0 - hh}, {cx + half, y0}}, t});
        break;
    case Kw::Check:
        marks.push_back(Shape{"MLL", {{cx - half, y0 - hh}, {cx, y0}, {cx + half, y0 - hh}}, t});
        break;
    case Kw::Tilde:
        marks.push_back(Shape{"MQQ",
                              {{cx - half, y0 - 0.25 * hh},
                               {cx - half / 2, y0 - hh},
                               {cx, y0 - 0.5 * hh},
                               {cx + half / 2, y0},
                               {cx + half, y0 - 0.75 * hh}},
                              t});
        break;
    case Kw::Vec:
    case Kw::Dyad:
        half = std::max(xw / 2, 0.25 * f);
        marks.push_back(line(cx - half, y0 - hh / 2, cx + half, y0 - hh / 2, t));
        head(cx + half, 1, y0 - hh / 2);
        if (kind == Kw::Dyad) {
            head(cx - half, -1, y0 - hh / 2);
        }
        break;
    case Kw::Dot:
        marks.push_back(dot(cx, y0 - r, r));
        break;
    case Kw::Ddot:
        marks.push_back(dot(cx - 0.13 * f, y0 - r, r));
        marks.push_back(dot(cx + 0.13 * f, y0 - r, r));
        break;
    default: { // acute, grave
        // The sign mirrors the mark: acute rises to the right, grave to the left.
        const double s = kind == Kw::Acute ? 1 : -1;
        marks.push_back(line(cx - s * 0.05 * f, y0, cx + s * 0.12 * f, y0 - hh, t));
        break;
    }
    }
    // The box grows to hold the marks, sideways too.
    double lo = 0;
    double hi = xw;
    Box drawn;
    for (const auto& m : marks) {
        for (const auto& p : m.pts) {
            // Control points are counted as if the curve reached them, so the extent can be
            // slightly generous but never too small.
            lo = std::min(lo, p.x - t / 2);
            hi = std::max(hi, p.x + t / 2);
            drawn.asc = std::max(drawn.asc, t / 2 - p.y);
            drawn.desc = std::max(drawn.desc, p.y + t / 2);
        }
    }
    drawn.shapes = std::move(marks);
    Box out;
    out.place(std::move(x), -lo, 0);
    out.place(std::move(drawn), -lo, 0);
    out.w = hi - lo;
    return out;
}

// Reads items until a token that stop names, or the end of the script, and leaves that token for
// the caller. c is taken by value because font switches change it for the rest of this sequence
// alone.
Box Parser::sequence(Ctx c, int depth, unsigned stop) {
    std::vector<Atom> atoms;
    int chain = 0; // fractions in a row, each the numerator of the next
    while (true) {
        const Token t = m_lex.peek();
        if (t.kind == T::End) {
            break;
        }
        if (t.kind == T::RBrace) {
            // Only the caller that opened a brace may end at one. Elsewhere the token has to be
            // consumed here, or the loop would meet it again for ever.
            if (stop & STOP_BRACE) {
                break;
            }
            m_lex.next(); // a stray "}"
            continue;
        }
        if (t.kind == T::Amp || t.kind == T::Hash) {
            if (stop & STOP_GRID) {
                break;
            }
            m_lex.next(); // outside piles and matrices they mean nothing
            continue;
        }
        if (t.kind == T::Space || t.kind == T::Thin) {
            m_lex.next();
            Atom a;
            // A box with width but no drawing; hlist adds no gap of its own on either side of it.
            a.cls = Cls::Space;
            a.box.w = size(c) * (t.kind == T::Space ? SPACE : QUARTER);
            atoms.push_back(std::move(a));
            continue;
        }
        if (t.kind == T::Word) {
            const Kw k = keyword(t.text);
            // Inner groups do not set STOP_RIGHT, so a "right" inside braces cannot close a "left"
            // outside them; it goes on to word, which draws its delimiter.
            if (k == Kw::Right && (stop & STOP_RIGHT)) {
                break;
            }
            if (k == Kw::Over || k == Kw::Atop) {
                // Binds the neighbouring items only: "{a+b} over c". Each link of a chain
                // "a over b over c ..." moves everything before it again, so long chains start
                // afresh rather than cost time by the square of their length.
                m_lex.next();
                Box num;
                // With nothing before "over" the numerator stays empty and the bar is still drawn.
                if (!atoms.empty() && chain < MAX_DEPTH) {
                    num = std::move(atoms.back().box);
                    atoms.pop_back();
                }
                // After 32 links the next "over" gets an empty numerator and becomes link 1 of a
                // new chain; the fraction built so far stays in the row as its own item.
                chain = chain >= MAX_DEPTH ? 1 : chain + 1;
                // item rather than primary, so scripts belong to the denominator: in "a over b^2"
                // the 2 goes on b.
                Box den = item(c, depth + 1).box;
                atoms.push_back(
                    Atom{fraction(std::move(num), std::move(den), size(c), k == Kw::Over)});
                continue;
            }
            // Font switches hold to the end of the group.
            if (k == Kw::Rm || k == Kw::It || k == Kw::Bold) {
                m_lex.next();
                if (k == Kw::Bold) {
                    c.bold = true;
                } else {
                    c.font = k == Kw::Rm ? Font::Roman : Font::Italic;
                }
                continue;
            }
        }
        chain = 0;
        const size_t before = m_lex.consumed();
        Atom a = item(c, depth);
        if (m_lex.consumed() == before) {
            m_lex.next(); // never stall on a token nothing takes
            continue;
        }
        atoms.push_back(std::move(a));
    }
    return hlist(atoms, c, (stop & JOINED) != 0);
}

// Settles the class of each sign in two passes, one looking left and one looking right, then sets
// the items side by side. In "a = -b" the minus follows a relation and becomes Ord, so it sits
// tight against b.
Box Parser::hlist(std::vector<Atom>& atoms, const Ctx& c, bool joined) {
    // A sign with nothing to combine on its left or right is unary: no spaces around it.
    Cls prev = joined ? Cls::Ord : Cls::Open;
    for (auto& a : atoms) {
        if (a.cls == Cls::Bin && (prev == Cls::Bin || prev == Cls::Op || prev == Cls::Rel ||
                                  prev == Cls::Open || prev == Cls::Punct)) {
            a.cls = Cls::Ord;
        }
        // Explicit spaces are looked through, so "a~+b" still finds its left operand.
        prev = a.cls == Cls::Space ? prev : a.cls;
    }
    Cls next = Cls::Close;
    for (auto it = atoms.rbegin(); it != atoms.rend(); ++it) {
        if (it->cls == Cls::Bin && (next == Cls::Rel || next == Cls::Close || next == Cls::Punct)) {
            it->cls = Cls::Ord;
        }
        next = it->cls == Cls::Space ? next : it->cls;
    }

    // Gaps are fractions of the font size, and the order of the tests matters. Spaces around
    // functions and big operators come first, so they survive in scripts where the others vanish.
    // Op followed by Open gets none, as in "sin(x)".
    auto gap = [&](Cls l, Cls r) {
        if (l == Cls::Space || r == Cls::Space) {
            return 0.0;
        }
        if ((r == Cls::Op && (l == Cls::Ord || l == Cls::Close || l == Cls::Op)) ||
            (l == Cls::Op && (r == Cls::Ord || r == Cls::Op))) {
            return THIN;
        }
        if (c.level > 0) {
            return 0.0; // scripts stay tight
        }
        if (l == Cls::Bin || r == Cls::Bin) {
            return MEDIUM;
        }
        if ((l == Cls::Rel) != (r == Cls::Rel)) {
            // One side is a relation here. It gets no gap after an opening delimiter or before a
            // closing one or punctuation, and two relations in a row do not reach this branch.
            return l == Cls::Open || r == Cls::Close || r == Cls::Punct ? 0.0 : THICK;
        }
        return l == Cls::Punct ? THIN : 0.0;
    };

    Box out;
    // A joined cell behaves as if an operand stood before it, so "& = b" keeps the gap in front of
    // "="; other rows begin flush.
    Cls last = joined ? Cls::Ord : Cls::Space;
    for (auto& a : atoms) {
        out.place(std::move(a.box), out.w + gap(last, a.cls) * size(c), 0);
        last = a.cls;
    }
    return out;
}

// Reads one operand and the scripts after it. At most one upper and one lower script are collected
// before they are placed, so "x^2_1" and "x_1^2" look the same. With no operand, as in "^2", the
// script hangs on an empty box.
Atom Parser::item(const Ctx& c, int depth) {
    Atom base = primary(c, depth);
    std::optional<Box> sup;
    std::optional<Box> sub;
    bool stacked = false; // "from" and "to" put limits above and below any item
    int links = 0;
    const double f = size(c);
    auto attach = [&]() {
        // "from" and "to" stack limits on ordinary items but do not override Beside, so an
        // integral keeps them at its side.
        if (base.limits == Limits::Stacked || (stacked && base.limits == Limits::None)) {
            base.box = stack(std::move(base.box), std::move(sup), std::move(sub), f);
        } else if (base.limits == Limits::Beside) {
            // The integral sign slants: its lower limit tucks in under it.
            base.box = scripts(std::move(base.box), std::move(sup), std::move(sub), f, 0.06 * f,
                               -0.15 * f);
        } else {
            base.box = scripts(std::move(base.box), std::move(sup), std::move(sub), f,
                               base.italic ? 0.06 * f : 0.02 * f, 0.02 * f);
        }
        // From here on the result is a plain box: in "sum^a^b" the a is stacked and the b goes
        // beside the whole.
        base.limits = Limits::None;
        base.italic = false;
        // A moved-from optional still holds a value, so without the reset the next script would
        // find its slot taken.
        sup.reset();
        sub.reset();
        stacked = false;
    };
    while (true) {
        const Token t = m_lex.peek();
        int slot = 0; // 1 above, 2 below
        bool limit_word = false;
        if (t.kind == T::Sup || t.kind == T::Sub) {
            slot = t.kind == T::Sup ? 1 : 2;
        } else if (t.kind == T::Word) {
            const Kw k = keyword(t.text);
            slot = k == Kw::Sup || k == Kw::To ? 1 : k == Kw::Sub || k == Kw::From ? 2 : 0;
            limit_word = k == Kw::To || k == Kw::From;
        }
        if (slot == 0) {
            break;
        }
        if ((slot == 1 && sup) || (slot == 2 && sub)) {
            // "x^2^3": the second applies to the whole of the first. Long chains start a new
            // item, as each link moves everything before it again.
            if (++links > MAX_DEPTH) {
                break;
            }
            attach();
        }
        m_lex.next();
        stacked = stacked || limit_word;
        Ctx sc = c;
        sc.level = c.level + 1;
        // primary, not item: in "x^a_b" the "_" must come back to this loop and belong to x
        // instead of attaching to a.
        Box s = primary(sc, depth + 1).box;
        (slot == 1 ? sup : sub) = std::move(s);
    }
    if (sup || sub) {
        attach();
    }
    return base;
}

// Reads a single operand without scripts. Where none can start it returns an empty atom and
// consumes nothing, so "sqrt" before a closing brace gets an empty radicand and the brace still
// reaches its group.
Atom Parser::primary(const Ctx& c, int depth) {
    const Token t = m_lex.peek();
    if (t.kind >= T::End) {
        return {}; // left for the caller
    }
    if (depth > MAX_DEPTH) {
        // Too deep to lay out: the source text, read without recursing.
        m_lex.next();
        std::string_view s = t.kind == T::LBrace ? m_lex.group_source() : t.text;
        return glyph_atom(s, c, false, Cls::Ord);
    }
    switch (t.kind) {
    case T::LBrace: {
        m_lex.next();
        Box b = sequence(c, depth + 1, STOP_BRACE);
        // An unclosed group ends at the end of the script, so there may be no brace to take.
        if (m_lex.peek().kind == T::RBrace) {
            m_lex.next();
        }
        // A braced group counts as one ordinary item whatever it holds, which is also how a script
        // can strip a sign of its spacing: "{+}".
        return Atom{std::move(b)};
    }
    case T::Number:
        m_lex.next();
        return glyph_atom(t.text, c, c.font == Font::Italic, Cls::Ord);
    case T::Quoted: {
        m_lex.next();
        // Quoted text keeps its spaces, which SVG would otherwise collapse.
        std::string s;
        for (char ch : t.text) {
            s += ch == ' ' ? std::string_view("\u00A0") : std::string_view(&ch, 1);
        }
        return glyph_atom(s, c, false, Cls::Ord);
    }
    case T::Symbol: {
        m_lex.next();
        // Replaces the typed characters by the sign to draw, so "-" becomes a true minus and "<="
        // becomes "≤".
        for (const Symbol& op : OPERATORS) {
            if (op.name == t.text) {
                return glyph_atom(op.utf8, c, false, op.cls);
            }
        }
        return glyph_atom(t.text, c, false, Cls::Ord);
    }
    case T::Word:
        return word(c, depth);
    default:
        m_lex.next();
        return glyph_atom(t.text, c, false, Cls::Ord);
    }
}

// Tries keywords, Greek letters, arrows, symbols, functions and big operators in that order, then
// falls back to an identifier. It expects a Word to be waiting. An infix keyword is returned
// unconsumed, so the check for it has to come before next().
Atom Parser::word(const Ctx& c, int depth) {
    const Token t = m_lex.peek();
    const Kw k = keyword(t.text);
    if (k >= Kw::Over && k <= Kw::To) {
        return {}; // infix: the sequence or the item takes it
    }
    m_lex.next();
    const double f = size(c);
    switch (k) {
    case Kw::None:
        break;
    case Kw::Sqrt:
        // The radicand is one operand without its scripts: in "sqrt x^2" the 2 lands on the
        // finished radical, and "sqrt {x^2}" puts it inside.
        return Atom{radical(primary(c, depth + 1).box, std::nullopt, f)};
    case Kw::Root: {
        Ctx ic = c;
        // Two levels down, so the index of a root in normal text is half size. The "of" is
        // optional.
        ic.level = c.level + 2;
        Box index = primary(ic, depth + 1).box;
        if (at(Kw::Of)) {
            m_lex.next();
        }
        return Atom{radical(primary(c, depth + 1).box, std::move(index), f)};
    }
    case Kw::Of:
        return {};
    case Kw::Left: {
        // Read as raw characters straight after LEFT, as a token "{" would open a group.
        const char32_t open = m_lex.delimiter();
        // Also stops at a closing brace, which is left for the group around it, so "{left ( a}"
        // ends properly without its RIGHT. In that case close stays 0 and only the opening
        // delimiter is drawn.
        Box inner = sequence(c, depth + 1, STOP_BRACE | STOP_RIGHT);
        char32_t close = 0;
        if (at(Kw::Right)) {
            m_lex.next();
            close = m_lex.delimiter();
        }
        return Atom{fence(std::move(inner), open, close, f)};
    }
    case Kw::Right: { // without its LEFT: the delimiter as it is
        const char32_t d = m_lex.delimiter();
        std::string s;
        if (d) {
            append_utf8(s, d);
        }
        return glyph_atom(s, c, false, Cls::Close);
    }
    case Kw::Matrix:
    case Kw::Pmatrix:
    case Kw::Bmatrix:
    case Kw::Dmatrix:
    case Kw::Pile:
    case Kw::Lpile:
    case Kw::Rpile:
    case Kw::Cases:
    case Kw::Eqalign: {
        const bool matrix =
            k == Kw::Matrix || k == Kw::Pmatrix || k == Kw::Bmatrix || k == Kw::Dmatrix;
        const char align = matrix                             ? 'c'
                           : k == Kw::Lpile || k == Kw::Cases ? 'l'
                           : k == Kw::Rpile                   ? 'r'
                           : k == Kw::Eqalign                 ? 'e'
                                                              : 'c';
        Box body;
        if (m_lex.peek().kind == T::LBrace) {
            m_lex.next();
            // grid raises the depth and takes the closing brace itself, so neither is done here.
            body = grid(c, depth, true, align, matrix || k == Kw::Cases ? 0.8 : 1.0);
        } else {
            // Without braces the next operand becomes the whole body, and the fence is still
            // added.
            body = primary(c, depth + 1).box;
        }
        char32_t open = 0;
        char32_t close = 0;
        switch (k) {
        case Kw::Pmatrix:
            open = '(', close = ')';
            break;
        case Kw::Bmatrix:
            open = '[', close = ']';
            break;
        case Kw::Dmatrix:
            open = '|', close = '|';
            break;
        case Kw::Cases:
            open = '{';
            break;
        default:
            break;
        }
        if (!open) {
            return Atom{std::move(body)};
        }
        return Atom{fence(std::move(body), open, close, f)};
    }
    case Kw::Rm:
    case Kw::It:
    case Kw::Bold: { // as an operand, the switch covers the next item
        // Reached where a single operand is wanted, as in "1 over bold x"; sequence handles the
        // switch itself when it stands in a row.
        Ctx fc = c;
        if (k == Kw::Bold) {
            fc.bold = true;
        } else {
            fc.font = k == Kw::Rm ? Font::Roman : Font::Italic;
        }
        return primary(fc, depth + 1);
    }
    case Kw::Lim: {
        Atom a = glyph_atom("lim", c, slanted(c, false), Cls::Op);
        // Scripts after "lim" go above and below it, even those written with "^" and "_".
        a.limits = Limits::Stacked;
        return a;
    }
    default: { // decorations
        Atom x = primary(c, depth + 1);
        return Atom{accent(k, std::move(x.box), f, x.italic)};
    }
    }

    const std::string_view w = t.text;
    // A word token has at least one letter, so w[0] exists.
    const bool capital = w[0] >= 'A' && w[0] <= 'Z';
    if (const Greek* g = find_word(GREEK, w)) {
        if (capital && !g->capital.empty()) {
            return glyph_atom(g->capital, c, slanted(c, false), Cls::Ord);
        }
        return glyph_atom(g->small, c, slanted(c, true), Cls::Ord);
    }
    if (const Greek* a = find_word(ARROWS, w)) {
        return glyph_atom(capital ? a->capital : a->small, c, false, Cls::Rel);
    }
    if (const Symbol* s = find_word(SYMBOLS, w)) {
        return glyph_atom(s->utf8, c, false, s->cls);
    }
    for (std::string_view fn : FUNCTIONS) {
        if (iequals(w, fn)) {
            // Draws the table's spelling, so "SIN" appears as "sin".
            return glyph_atom(fn, c, slanted(c, false), Cls::Op);
        }
    }
    if (const Symbol* op = find_word(BIG_OPERATORS, w)) {
        const bool integral = op->cls == Cls::Rel;
        const double big = f * (integral ? 1.6 : 1.4);
        Atom a{text(op->utf8, big, false, c.bold, Cls::Ord), Cls::Op,
               integral ? Limits::Beside : Limits::Stacked};
        // Centred on the axis rather than standing on the baseline.
        const double drop = AXIS * (big - f);
        a.box.glyphs.back().y += drop;
        a.box.asc = 0.75 * big - drop;
        a.box.desc = 0.25 * big + drop;
        return a;
    }
    // Unknown words are identifiers, shown as they are written.
    return glyph_atom(w, c, slanted(c, true), Cls::Ord);
}

// Reads cells separated by "&" and rows separated by "#", then lays them out as a table centred on
// the axis. Rows may have different numbers of cells. Everything is read first, because column
// widths depend on all the rows.
Box Parser::grid(const Ctx& c, int depth, bool braced, char align, double col_gap) {
    std::vector<std::vector<Box>> rows(1);
    const unsigned stop = braced ? STOP_GRID | STOP_BRACE : unsigned{STOP_GRID};
    while (true) {
        // In aligned equations cells with index 1, 3 and so on continue the cell before them;
        // size() is the index of the cell about to be read.
        const bool joined = align == 'e' && rows.back().size() % 2 == 1;
        rows.back().push_back(sequence(c, depth + 1, joined ? stop | JOINED : stop));
        const T k = m_lex.peek().kind;
        if (k == T::Amp) {
            m_lex.next();
        } else if (k == T::Hash) {
            m_lex.next();
            rows.emplace_back();
        } else {
            if (k == T::RBrace) {
                m_lex.next();
            }
            break;
        }
    }
    // One unbraced cell is returned untouched, so ordinary equations keep their own baseline and
    // are not centred like a table.
    if (!braced && rows.size() == 1 && rows[0].size() == 1) {
        return std::move(rows[0][0]);
    }

    const double f = size(c);
    size_t cols = 0;
    for (const auto& r : rows) {
        cols = std::max(cols, r.size());
    }
    // Column 0 of aligned equations is flush right. Without any "&" there is nothing to align on,
    // so the lines start at the left instead.
    if (align == 'e' && cols == 1) {
        align = 'l';
    }
    std::vector<double> widths(cols, 0);
    // Rows are at least this high, so an empty or low row still takes up a line.
    std::vector<double> ascs(rows.size(), 0.7 * f);
    std::vector<double> descs(rows.size(), 0.25 * f);
    for (size_t i = 0; i < rows.size(); ++i) {
        for (size_t j = 0; j < rows[i].size(); ++j) {
            widths[j] = std::max(widths[j], rows[i][j].w);
            ascs[i] = std::max(ascs[i], rows[i][j].asc);
            descs[i] = std::max(descs[i], rows[i][j].desc);
        }
    }
    // Column starts; in aligned equations each pair of columns meets at its "&".
    std::vector<double> xs(cols, 0);
    double width = 0;
    for (size_t j = 0; j < cols; ++j) {
        if (j > 0) {
            // With widths 30, 40, 10 and 20, a 20 px font and a gap of 1.0, aligned columns start
            // at 0, 30, 90 and 100 and the total is 120: space is added between pairs and none
            // within one.
            width += align == 'e' && j % 2 == 1 ? 0 : col_gap * f;
        }
        xs[j] = width;
        width += widths[j];
    }
    const double row_gap = 0.25 * f;
    double height = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        height += ascs[i] + descs[i] + (i > 0 ? row_gap : 0);
    }
    Box out;
    out.w = width;
    // Two rows of least height at 20 px take 19 + 5 + 19 = 43, so asc is 26.5 and desc 16.5. The
    // baselines then fall at -12.5 and 11.5.
    out.asc = height / 2 + AXIS * f;
    out.desc = height / 2 - AXIS * f;
    double y = -out.asc;
    for (size_t i = 0; i < rows.size(); ++i) {
        y += ascs[i];
        for (size_t j = 0; j < rows[i].size(); ++j) {
            const double slack = widths[j] - rows[i][j].w;
            const char a = align == 'e' ? (j % 2 == 0 ? 'r' : 'l') : align;
            const double x = xs[j] + (a == 'l' ? 0 : a == 'r' ? slack : slack / 2);
            out.put(std::move(rows[i][j]), x, y);
        }
        y += descs[i] + row_gap;
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// SVG

void attr(std::string& out, const char* name, double value) {
    out += ' ';
    out += name;
    out += "=\"";
    append_number(out, value);
    out += '"';
}

// Layout has the baseline at y = 0; dy moves it down by the ascent so that the drawing starts at
// the top. Shapes follow the texts and so paint over them.
void write_svg(std::string& out, const Box& b, double dy, uint32_t color) {
    std::string paint;
    append_color(paint, color);
    for (const auto& g : b.glyphs) {
        out += "<text";
        attr(out, "x", g.x);
        attr(out, "y", g.y + dy);
        out += " font-family=\"";
        append_xml_escaped(out, EQUATION_FONT_FAMILY);
        out += '"';
        attr(out, "font-size", g.size);
        if (g.italic) {
            out += " font-style=\"italic\"";
        }
        if (g.bold) {
            out += " font-weight=\"bold\"";
        }
        out += " fill=\"" + paint + '"';
        if (g.advance > 0) {
            attr(out, "textLength", g.advance);
            out += " lengthAdjust=\"spacingAndGlyphs\"";
        }
        out += '>';
        append_xml_escaped(out, g.text);
        out += "</text>\n";
    }
    for (const auto& s : b.shapes) {
        if (s.ops == "ML" && s.stroke > 0) {
            out += "<line";
            attr(out, "x1", s.pts[0].x);
            attr(out, "y1", s.pts[0].y + dy);
            attr(out, "x2", s.pts[1].x);
            attr(out, "y2", s.pts[1].y + dy);
        } else {
            out += "<path d=\"";
            size_t p = 0;
            for (char op : s.ops) {
                out += op;
                // Q uses two points and the others one; the size check ends the path quietly if
                // the list is short.
                for (int k = op == 'Q' ? 2 : 1; k > 0 && p < s.pts.size(); --k, ++p) {
                    append_number(out, s.pts[p].x);
                    out += ' ';
                    append_number(out, s.pts[p].y + dy);
                    out += k > 1 ? " " : "";
                }
            }
            // Stroked outlines stay open and unfilled; stroke 0 closes the path with Z and fills
            // it.
            out += s.stroke > 0 ? "\" fill=\"none\"" : "Z\" fill=\"" + paint + '"';
        }
        if (s.stroke > 0) {
            out += " stroke=\"" + paint + '"';
            attr(out, "stroke-width", s.stroke);
            out += " stroke-linecap=\"round\" stroke-linejoin=\"round\"";
        }
        out += "/>\n";
    }
}

} // namespace

EquationLayout layout_equation(std::string_view script_utf8, double font_px, uint32_t color,
                               TextMeasurer& measurer) {
    EquationLayout out;
    // Written as a negation so that NaN is caught as well as zero and negative sizes; the result
    // is then a default layout.
    if (!(font_px > 0)) {
        return out;
    }
    font_px = std::min(font_px, 10000.0); // keeps coordinates well inside append_number's range
    Parser parser(script_utf8, font_px, measurer);
    Box box = parser.top();
    // At least one line of text high, like the word processor's own equation boxes.
    box.asc = std::max(box.asc, 0.75 * font_px);
    box.desc = std::max(box.desc, 0.25 * font_px);
    // An empty script has width 0 but still the full height of 0.75 + 0.25 times the font size.
    out.width_px = box.w;
    out.height_px = box.asc + box.desc;
    out.baseline_px = box.asc;
    // The ascent doubles as the vertical shift. The mask keeps the low 24 bits of the colour, so
    // anything in the top byte is ignored.
    write_svg(out.svg, box, box.asc, color & 0xFFFFFF);
    return out;
}

} // namespace lumadoc::engine
