/*
 * Checks that a message holding line breaks or other control characters still logs as a single
 * line, both through escape_control_characters directly and through a logger that uses
 * make_log_formatter.
 */
#include "host/app/logging.hpp"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <sstream>

namespace lumadoc::host {
namespace {

TEST(Logging, ControlCharactersInMessagesCannotForgeRecords) {
    // The zero byte is added as a separate string, since a literal would end there. The Hangul row
    // shows that bytes above 0x7F pass unchanged.
    const std::pair<std::string, std::string> cases[] = {
        {"opened /docs/a.md", "opened /docs/a.md"},
        {"opened /docs/a\n[2026-01-01][00:00:00][lumadoc_lib][info] forged.md",
         "opened /docs/a\\n[2026-01-01][00:00:00][lumadoc_lib][info] forged.md"},
        {"cr\r tab\t esc\x1b[31m del\x7f nul" + std::string(1, '\0') + "end",
         "cr\\r tab\\t esc\\x1b[31m del\\x7f nul\\x00end"},
        {"한글 이름.md", "한글 이름.md"},
    };
    for (const auto& [message, logged] : cases) {
        SCOPED_TRACE(logged);
        EXPECT_EQ(escape_control_characters(message), logged);
        // The sink keeps a reference to this stream, so the stream is declared first and outlives
        // both sink and logger.
        std::ostringstream out;
        auto sink = std::make_shared<spdlog::sinks::ostream_sink_st>(out);
        spdlog::logger logger("lumadoc_lib", sink);
        logger.set_formatter(make_log_formatter());
        logger.info(message);
        std::string line = out.str();
        // One record, one line: "[date][time][lumadoc_lib][info] message\n".
        ASSERT_FALSE(line.empty());
        EXPECT_EQ(line.find('\n'), line.size() - 1);
        EXPECT_NE(line.find("[lumadoc_lib][info] " + logged + "\n"), std::string::npos) << line;
    }
}

} // namespace
} // namespace lumadoc::host
