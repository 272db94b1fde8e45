#pragma once

#include <filesystem>
#include <string_view>

namespace lumadoc::host {

// How the web view puts its page on screen. Without a GPU the system's GL is a software
// rasteriser, and compositing through it kept a document's first screen from being shown for
// 300–500 ms on every open; painting without compositing takes tens of milliseconds there.
enum class Compositing { Gpu, Software };

// `setting` is the LUMADOC_GPU environment value (null when unset): "1" composites on the GPU,
// "0" paints without compositing, anything else leaves the choice to whether a GPU is present.
Compositing choose_compositing(const char* setting, bool gpu_present);

// Whether a GPU this user may use is present under `devices` (normally /dev): a DRM render node,
// or the control device of a driver that has none.
bool gpu_present(const std::filesystem::path& devices = "/dev");

} // namespace lumadoc::host
