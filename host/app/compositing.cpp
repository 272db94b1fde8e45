/*
 * Decides between GPU and software painting from a setting and from the device files this user can
 * open.
 */
#include "host/app/compositing.hpp"

#include <unistd.h>

#include <string>
#include <system_error>

namespace lumadoc::host {

// The match is exact, so "", "true" or "01" also fall through to detection.
Compositing choose_compositing(const char* setting, bool gpu_present) {
    if (setting) {
        std::string_view value(setting);
        if (value == "1")
            return Compositing::Gpu;
        if (value == "0")
            return Compositing::Software;
    }
    return gpu_present ? Compositing::Gpu : Compositing::Software;
}

namespace {

bool usable(const std::filesystem::path& device) {
    return ::access(device.c_str(), R_OK | W_OK) == 0;
}

} // namespace

bool gpu_present(const std::filesystem::path& devices) {
    std::error_code error;
    // With the error code, a missing "dri" folder yields an empty loop instead of an exception,
    // and the control device is still tried.
    for (const auto& entry : std::filesystem::directory_iterator(devices / "dri", error)) {
        if (entry.path().filename().string().starts_with("renderD") && usable(entry.path()))
            return true;
    }
    // A driver without DRM render nodes (older proprietary ones) has a control device instead.
    return usable(devices / "nvidiactl");
}

} // namespace lumadoc::host
