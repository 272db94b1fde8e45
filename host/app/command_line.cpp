/*
 * Picks the document to open at start-up from the program's arguments, asking a replaceable probe
 * about the file system.
 */
#include "host/app/command_line.hpp"

#include "host/common/text.hpp"

#include <sys/stat.h>

namespace lumadoc::host {

bool is_existing_regular_file(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::optional<std::string> read_startup_document(std::span<const std::string> arguments,
                                                 const RegularFileProbe& probe) {
    for (const auto& argument : arguments) {
        if (argument.empty() || argument.front() == '-')
            continue;
        // Comes before the probe: stat stops at a NUL and would judge a shorter path than the one
        // returned.
        if (!is_valid_utf8(argument) || argument.find('\0') != std::string::npos)
            continue;
        if (probe(argument))
            return argument;
    }
    return std::nullopt;
}

} // namespace lumadoc::host
