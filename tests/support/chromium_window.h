#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/child_process.h"
#include "support/devtools_pipe.h"

namespace hark::testing {

// Chromium from Debian showing `html`, with its accessibility forced on at
// start (it reads the session's switch only then), in a process group of its
// own that is killed as a whole when this goes. `dir` holds the page and the
// profile. On `Display::wayland` it runs as a native Wayland client, without
// DISPLAY so that it cannot fall back to Xwayland. The page is driven over
// the DevTools protocol on a pipe.
class ChromiumWindow {
public:
    enum class Display { x11, wayland };

    ChromiumWindow(const std::filesystem::path& dir, const std::string& html, std::vector<std::string> environment,
                   Display display = Display::x11);
    ~ChromiumWindow();
    ChromiumWindow(const ChromiumWindow&) = delete;
    ChromiumWindow& operator=(const ChromiumWindow&) = delete;

    pid_t pid() const { return process_->pid(); }

    // The value of the JavaScript `expression` in the page (a promise is
    // awaited). Throws std::runtime_error if it throws, or if the page is not
    // there within a generous start-up bound.
    nlohmann::json evaluate(const std::string& expression);

    // Lets the page read and write the clipboard through navigator.clipboard
    // (without the prompt a user would answer).
    void allowClipboard();

private:
    const std::string& pageSession();

    DevToolsPipe devTools_;
    std::unique_ptr<ChildProcess> process_;
    std::string pageSession_;
};

}  // namespace hark::testing
