/*
 * Measures text by laying it out with Pango on a FreeType font map. Each CSS font shorthand is
 * parsed once into a font description, kept in a map under the full string, and set on a single
 * layout shared by all calls. Since measure changes that layout and the map, calls on one object
 * must not overlap.
 */
#include "pango_measurer.hpp"

#include <pango/pangoft2.h>

#include <string_view>
#include <vector>

namespace lumadoc::tools {
namespace {

// The shorthand the engine writes: "[italic ][bold ]<size>px <family>, <family>, ...".
PangoFontDescription* description_from_css(std::string_view css) {
    PangoFontDescription* desc = pango_font_description_new();
    while (true) {
        if (css.starts_with("italic ")) {
            pango_font_description_set_style(desc, PANGO_STYLE_ITALIC);
            css.remove_prefix(7);
        } else if (css.starts_with("bold ")) {
            pango_font_description_set_weight(desc, PANGO_WEIGHT_BOLD);
            css.remove_prefix(5);
        } else {
            break;
        }
    }
    // The prefixes must be gone by now, as the first space is taken to end the size: "italic bold
    // 12px A, B" has become "12px A, B", with the families after that space.
    double size = engine::css_font_size_px(css);
    size_t space = css.find(' ');
    std::string_view families = space == std::string_view::npos ? "" : css.substr(space + 1);
    std::string list;
    for (char c : families) {
        if (c != '\'' && c != '"') {
            list += c;
        }
    }
    pango_font_description_set_family(desc, list.c_str());
    // Absolute sizes are in Pango units, so 12 px is passed as 12 * 1024 = 12288. A size of zero
    // or less falls back to 16 px.
    pango_font_description_set_absolute_size(desc, (size > 0 ? size : 16) * PANGO_SCALE);
    return desc;
}

} // namespace

struct PangoMeasurer::State {
    PangoFontMap* font_map = nullptr;
    PangoContext* context = nullptr;
    PangoLayout* layout = nullptr;
    std::unordered_map<std::string, PangoFontDescription*> fonts;
};

PangoMeasurer::PangoMeasurer() : m_state(std::make_unique<State>()) {
    m_state->font_map = pango_ft2_font_map_new();
    pango_ft2_font_map_set_resolution(PANGO_FT2_FONT_MAP(m_state->font_map), 96, 96);
    m_state->context = pango_font_map_create_context(m_state->font_map);
    m_state->layout = pango_layout_new(m_state->context);
}

PangoMeasurer::~PangoMeasurer() {
    // The map holds plain pointers and owns them, so each description is freed here.
    for (auto& [css, desc] : m_state->fonts) {
        pango_font_description_free(desc);
    }
    g_object_unref(m_state->layout);
    g_object_unref(m_state->context);
    g_object_unref(m_state->font_map);
}

double PangoMeasurer::measure(std::string_view font_css, std::string_view text) {
    std::string key(font_css);
    auto it = m_state->fonts.find(key);
    if (it == m_state->fonts.end()) {
        it = m_state->fonts.emplace(key, description_from_css(font_css)).first;
    }
    pango_layout_set_font_description(m_state->layout, it->second);
    // The length is passed along because a string_view need not end in a null byte.
    pango_layout_set_text(m_state->layout, text.data(), static_cast<int>(text.size()));
    PangoRectangle logical;
    // The logical rectangle is used, not the ink one, so that spaces count toward the width.
    pango_layout_get_extents(m_state->layout, nullptr, &logical);
    return static_cast<double>(logical.width) / PANGO_SCALE;
}

} // namespace lumadoc::tools
