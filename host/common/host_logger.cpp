/*
 * Looks the logger up on each call, so a later registration takes effect.
 */
#include "host/common/host_logger.hpp"

#include <spdlog/spdlog.h>

namespace lumadoc::host {

std::shared_ptr<spdlog::logger> host_logger() {
    if (auto logger = spdlog::get("lumadoc_lib"))
        return logger;
    return spdlog::default_logger();
}

} // namespace lumadoc::host
