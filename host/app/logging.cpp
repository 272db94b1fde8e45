#include "host/app/logging.hpp"

#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <filesystem>
#include <memory>
#include <vector>

namespace lumadoc::host {

void setup_logging(const std::string& log_file) {
    std::vector<spdlog::sink_ptr> sinks;
    sinks.push_back(std::make_shared<spdlog::sinks::stdout_sink_mt>());
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(log_file).parent_path(), ec);
    try {
        sinks.push_back(std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
            log_file, LOG_FILE_LIMIT, 3));
    } catch (const spdlog::spdlog_ex&) {
        // A log file is a convenience: the viewer runs without one.
    }
    auto logger = std::make_shared<spdlog::logger>(LOG_TARGET, sinks.begin(), sinks.end());
    logger->set_level(spdlog::level::trace);
    logger->set_pattern("[%Y-%m-%d][%H:%M:%S][%n][%l] %v");
    logger->flush_on(spdlog::level::trace);
    spdlog::set_default_logger(logger);
}

} // namespace lumadoc::host
