/*
 * Sets up the process-wide spdlog logger with a console sink and, where possible, a rotating file
 * sink. Both sinks use a formatter that escapes control characters in the message before the
 * pattern lays the record out. Only the message is escaped, so the line break that ends a record
 * stays real.
 */
#include "host/app/logging.hpp"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <vector>

namespace lumadoc::host {

namespace {

constexpr const char* LOG_PATTERN = "[%Y-%m-%d][%H:%M:%S][%n][%l] %v";

// Writes each record through the pattern, with the message escaped first.
class EscapingFormatter : public spdlog::formatter {
public:
    EscapingFormatter() : m_pattern(std::make_unique<spdlog::pattern_formatter>(LOG_PATTERN)) {}

    void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override {
        std::string_view payload(msg.payload.data(), msg.payload.size());
        // Messages without control characters take this path and need no copy.
        if (std::none_of(payload.begin(), payload.end(), needs_escape)) {
            m_pattern->format(msg, dest);
            return;
        }
        std::string escaped = escape_control_characters(payload);
        spdlog::details::log_msg copy = msg;
        // The copied record only views the escaped text, so that string must live until format()
        // returns.
        copy.payload = spdlog::string_view_t(escaped.data(), escaped.size());
        m_pattern->format(copy, dest);
    }

    // spdlog clones a formatter to give sinks their own instance; the fixed pattern is the only
    // state, so a fresh object is equivalent.
    std::unique_ptr<spdlog::formatter> clone() const override {
        return std::make_unique<EscapingFormatter>();
    }

    static bool needs_escape(char c) {
        // Where char is signed, UTF-8 bytes from 0x80 up are negative and would compare as below
        // 0x20 without this conversion.
        auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    }

private:
    std::unique_ptr<spdlog::pattern_formatter> m_pattern;
};

} // namespace

std::string escape_control_characters(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        // This must stay the exact opposite of needs_escape, or the formatter's shortcut would let
        // through characters that are escaped here.
        if (byte >= 0x20 && byte != 0x7F) {
            out += c;
            continue;
        }
        switch (c) {
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default: {
            static constexpr char HEX[] = "0123456789abcdef";
            out += "\\x";
            // High digit first: byte 0x1b gives '1' and then 'b', written as \x1b.
            out += HEX[byte >> 4];
            out += HEX[byte & 0xF];
        }
        }
    }
    return out;
}

std::unique_ptr<spdlog::formatter> make_log_formatter() {
    return std::make_unique<EscapingFormatter>();
}

void setup_logging(const std::string& log_file) {
    std::vector<spdlog::sink_ptr> sinks;
    sinks.push_back(std::make_shared<spdlog::sinks::stdout_sink_mt>());
    std::error_code ec;
    // The error code overload keeps a failure from throwing; if the folder is then missing,
    // opening the file sink fails and is caught below.
    std::filesystem::create_directories(std::filesystem::path(log_file).parent_path(), ec);
    try {
        sinks.push_back(
            std::make_shared<spdlog::sinks::rotating_file_sink_mt>(log_file, LOG_FILE_LIMIT, 3));
    } catch (const spdlog::spdlog_ex&) {
        // A log file is a convenience: the viewer runs without one.
    }
    auto logger = std::make_shared<spdlog::logger>(LOG_TARGET, sinks.begin(), sinks.end());
    logger->set_level(spdlog::level::trace);
    logger->set_formatter(make_log_formatter());
    // Flushing from the lowest level up writes records out at once, so the last ones before a
    // crash are not left in a buffer.
    logger->flush_on(spdlog::level::trace);
    spdlog::set_default_logger(logger);
}

} // namespace lumadoc::host
