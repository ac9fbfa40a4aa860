#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace hark::testing {

// Chromium from Debian showing `html`, with its accessibility forced on at
// start (it reads the session's switch only then), in a process group of its
// own that is killed as a whole when this goes. `dir` holds the page and the
// profile.
class ChromiumWindow {
public:
    ChromiumWindow(const std::filesystem::path& dir, const std::string& html, std::vector<std::string> environment);
    ~ChromiumWindow();
    ChromiumWindow(const ChromiumWindow&) = delete;
    ChromiumWindow& operator=(const ChromiumWindow&) = delete;

    pid_t pid() const { return process_->pid(); }

private:
    std::unique_ptr<ChildProcess> process_;
};

}  // namespace hark::testing
