#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace lumadoc::host {

// The document named on the command line, kept exactly as given (a relative path stays relative).
// Set once before the window exists and never changed; read under its own lock.
class StartupFile {
public:
    StartupFile() = default;
    explicit StartupFile(std::optional<std::string> path) : m_path(std::move(path)) {}

    std::optional<std::string> get() const {
        std::lock_guard guard(m_lock);
        return m_path;
    }

private:
    mutable std::mutex m_lock;
    std::optional<std::string> m_path;
};

} // namespace lumadoc::host
