#include "support/chromium_window.h"

#include <signal.h>

#include <fstream>

namespace hark::testing {

using namespace std::chrono_literals;

ChromiumWindow::ChromiumWindow(const std::filesystem::path& dir, const std::string& html,
                               std::vector<std::string> environment) {
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "page.html") << html;
    environment.push_back("ACCESSIBILITY_ENABLED=1");
    // setsid execs in place: the browser leads a process group of its own.
    process_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"setsid", "chromium", "--no-sandbox", "--disable-gpu", "--no-first-run",
                                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                                 "--force-renderer-accessibility", "--user-data-dir=" + (dir / "profile").string(),
                                 "file://" + (dir / "page.html").string()},
        environment);
}

ChromiumWindow::~ChromiumWindow() {
    ::kill(-process_->pid(), SIGKILL);
    process_->waitExit(10s);
}

}  // namespace hark::testing
