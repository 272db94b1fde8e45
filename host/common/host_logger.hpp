#pragma once

#include <spdlog/logger.h>

#include <memory>

namespace lumadoc::host {

// The host's own records go to its named logger when the start-up registered one (tests
// register their own to look at the records), else to spdlog's default.
std::shared_ptr<spdlog::logger> host_logger();

} // namespace lumadoc::host
