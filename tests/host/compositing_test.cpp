/*
 * Checks the choice between GPU and software compositing, and the search for a GPU that can feed
 * it. The choice is tested as a plain function of a setting and a flag, while the search is
 * pointed at temporary folders laid out like a device directory, so the machine's own hardware
 * does not matter.
 */
#include "host/app/compositing.hpp"

#include "temp_folder.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

namespace lumadoc::host {
namespace {

TEST(ChooseCompositing, TheSettingWinsAndOtherwiseAGpuDecides) {
    struct Case {
        const char* setting;
        bool gpu;
        Compositing expected;
    };
    // "1" gives Gpu without a GPU and "0" gives Software despite one; the unset, empty and
    // unrecognised settings follow the flag.
    const std::vector<Case> cases = {
        {nullptr, true, Compositing::Gpu},     {nullptr, false, Compositing::Software},
        {"1", false, Compositing::Gpu},        {"0", true, Compositing::Software},
        {"", true, Compositing::Gpu},          {"", false, Compositing::Software},
        {"yes", false, Compositing::Software}, {"10", true, Compositing::Gpu},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(choose_compositing(c.setting, c.gpu), c.expected)
            << (c.setting ? c.setting : "(unset)") << (c.gpu ? " with" : " without") << " a GPU";
    }
}

TEST(GpuPresent, ARenderNodeOrADriversControlDeviceCounts) {
    struct Case {
        std::vector<std::string> files;
        bool expected;
    };
    const std::vector<Case> cases = {
        {{}, false},
        {{"dri/card0"}, false}, // a display controller alone is not a render node
        {{"dri/card0", "dri/renderD128"}, true},
        {{"dri/renderD129"}, true},
        {{"nvidiactl"}, true},
        {{"nvidia0"}, false},
    };
    for (const auto& c : cases) {
        // Each row gets a new folder, so a node made for one row cannot satisfy the next.
        TempFolder devices;
        for (const auto& name : c.files) {
            // Opening a stream does not create folders, so "dri" has to exist before its nodes are
            // written.
            std::filesystem::create_directories((devices.path() / name).parent_path());
            std::ofstream(devices.path() / name).put('\0');
        }
        std::string listed;
        for (const auto& name : c.files)
            listed += name + " ";
        EXPECT_EQ(gpu_present(devices.path()), c.expected) << listed;
    }
    // A missing device directory has to mean no GPU, not an exception.
    EXPECT_FALSE(gpu_present("/nonexistent-lumadoc-devices"));
}

} // namespace
} // namespace lumadoc::host
