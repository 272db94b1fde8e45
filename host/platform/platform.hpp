#pragma once

// The seam between host logic and the desktop toolkit. Everything here is plain C++ so that
// commands, stores and policies can be tested without a display; host/platform/gtk/ implements it.

#include "host/common/result.hpp"

#include <functional>
#include <optional>
#include <string>

namespace lumadoc::host::platform {

// Operations on the window whose page sent a command. Failures are swallowed by the callers.
class WindowOps {
public:
    virtual ~WindowOps() = default;
    // Raises the close request first, exactly like the user's close, so the close hooks run.
    virtual void request_close() = 0;
    virtual void minimize() = 0;
    virtual void maximize() = 0;
    virtual void unmaximize() = 0;
    // nullopt when the state cannot be read.
    virtual std::optional<bool> is_maximized() const = 0;
};

// Hands a URL, or a path, to the system's default handler.
class SystemOpener {
public:
    virtual ~SystemOpener() = default;
    virtual Result<void> open(const std::string& path_or_url) = 0;
};

} // namespace lumadoc::host::platform
