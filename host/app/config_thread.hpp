#pragma once

#include "host/app/config.hpp"

#include <cstddef>

namespace lumadoc::host {

inline constexpr std::size_t CONFIG_THREAD_STACK = 8 * 1024 * 1024;

// Builds the configuration record on a short-lived thread with an 8 MiB stack and waits for it.
// Fails when the thread cannot be started or the record cannot be built.
Result<AppConfig> build_app_config_on_thread();

} // namespace lumadoc::host
