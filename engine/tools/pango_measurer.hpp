#pragma once

// Text widths from the system's fonts through Pango (fontconfig + FreeType), at 96 dpi, for the
// command-line tool. Not part of the engine library, which stays free of outside libraries.

#include <memory>
#include <string>
#include <unordered_map>

#include "lumadoc/engine/text_measurer.hpp"

namespace lumadoc::tools {

class PangoMeasurer final : public engine::TextMeasurer {
public:
    PangoMeasurer();
    ~PangoMeasurer() override;
    PangoMeasurer(const PangoMeasurer&) = delete;
    PangoMeasurer& operator=(const PangoMeasurer&) = delete;

    double measure(std::string_view font_css, std::string_view text) override;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace lumadoc::tools
