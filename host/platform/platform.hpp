#pragma once

// The seam between host logic and the desktop toolkit. Everything here is plain C++ so that
// commands, stores and policies can be tested without a display; host/platform/gtk/ implements it.

#include "host/common/result.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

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

// The system's open-file dialog for one document. `done` is called exactly once, later, on the
// UI thread: with the chosen path, or nullopt when the user cancelled or the dialog failed.
class DocumentPicker {
public:
    virtual ~DocumentPicker() = default;
    virtual void pick_document(std::function<void(std::optional<std::string>)> done) = 0;
};

// The system's open-with chooser for one file extension (".md" and so on). `owner` is the window
// that asked, valid only during the call. `done` is called exactly once, later, on the UI thread:
// success when the chooser was shown and closed (cancelling included), else the error text.
class AssocChooser {
public:
    virtual ~AssocChooser() = default;
    virtual void choose(const std::string& extension, WindowOps* owner,
                        std::function<void(Result<void>)> done) = 0;
};

// Which application the system opens one served extension with.
struct AssocEntry {
    std::string ext;
    std::optional<std::string> app; // display name, else the executable's file name
    std::optional<std::string> exe; // full path of the executable
    bool is_ours = false;           // `exe` is this program's own executable
};

// The current associations of the served extensions, in their fixed order. Never fails: unknown
// parts are empty.
class AssocStatusSource {
public:
    virtual ~AssocStatusSource() = default;
    virtual std::vector<AssocEntry> assoc_status() = 0;
};

// Runs slow work off the UI thread. `job` runs on a worker; the function it returns runs on the
// UI thread afterwards. Completions run in the order the jobs were handed over, so the effects
// of two requests on host state keep the order the page sent them in.
class BackgroundWork {
public:
    using Completion = std::function<void()>;
    using Job = std::function<Completion()>;
    virtual ~BackgroundWork() = default;
    virtual void run(Job job) = 0;
};

} // namespace lumadoc::host::platform

namespace lumadoc::host::platform {

// What the host does on the main window's events. Unset hooks do nothing.
struct WindowEventHooks {
    std::function<void()> on_moved_or_resized; // after every move or resize of the window
    std::function<void()> on_close_requested;  // the close is never refused
    std::function<void()> on_destroyed;
};

// Per-user folders of the desktop (empty when the system gives none).
struct UserFolders {
    std::string config;
    std::string data;
    std::string cache;
    std::string state;
};

} // namespace lumadoc::host::platform
