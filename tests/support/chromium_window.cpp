/*
 * Starts Chromium on a page written to disk and runs JavaScript in that page over the DevTools
 * pipe. The constructor writes the page, builds the command line and hands the browser its pipe
 * ends. The first evaluate() then finds the page's target through pageSession() and attaches to
 * it, and later calls reuse that session. Grants such as the clipboard's go to the browser itself,
 * so they need no session.
 */
#include "support/chromium_window.h"

#include <signal.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace hark::testing {

using namespace std::chrono_literals;
using nlohmann::json;

ChromiumWindow::ChromiumWindow(const std::filesystem::path& dir, const std::string& html,
                               std::vector<std::string> environment, Display display) {
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "page.html") << html;
    environment.push_back("ACCESSIBILITY_ENABLED=1");
    // setsid execs in place: the browser leads a process group of its own.
    std::vector<std::string> argv = {"setsid", "chromium", "--no-sandbox", "--disable-gpu", "--no-first-run",
                                     "--disable-background-networking", "--disable-component-update",
                                     "--disable-sync", "--force-renderer-accessibility", "--remote-debugging-pipe",
                                     "--user-data-dir=" + (dir / "profile").string()};
    if (display == Display::wayland) {
        argv.push_back("--ozone-platform=wayland");
        std::erase_if(environment, [](const std::string& entry) { return entry.starts_with("DISPLAY="); });
    }
    argv.push_back("file://" + (dir / "page.html").string());
    process_ = std::make_unique<ChildProcess>(argv, environment, devTools_.browserEnds());
    // With our copies of these ends closed, a browser that exits shows as end of file on the pipe,
    // not as a wait until the timeout.
    devTools_.closeBrowserEnds();
}

// The negative pid signals the whole process group, whose id is the browser's pid because setsid
// ran in place.
ChromiumWindow::~ChromiumWindow() {
    ::kill(-process_->pid(), SIGKILL);
    process_->waitExit(10s);
}

const std::string& ChromiumWindow::pageSession() {
    if (!pageSession_.empty()) return pageSession_;
    // The page's target appears a while after the browser starts.
    json targets;
    // Asks every 100 ms for up to 60 s. Each call has its own timeout as well, and its exception
    // ends the loop early.
    for (const auto giveUp = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < giveUp;) {
        targets = devTools_.call("Target.getTargets")["targetInfos"];
        for (const json& target : targets) {
            if (target.value("type", "") != "page") continue;
            pageSession_ = devTools_.call("Target.attachToTarget", {{"targetId", target["targetId"]}, {"flatten", true}})
                               .at("sessionId")
                               .get<std::string>();
            return pageSession_;
        }
        std::this_thread::sleep_for(100ms);
    }
    throw std::runtime_error("Chromium showed no page; its targets: " + targets.dump());
}

json ChromiumWindow::evaluate(const std::string& expression) {
    const json result = devTools_.call(
        "Runtime.evaluate", {{"expression", expression}, {"awaitPromise", true}, {"returnByValue", true}},
        pageSession());
    if (result.contains("exceptionDetails")) {
        throw std::runtime_error("the page threw: " + result["exceptionDetails"].dump());
    }
    // An expression without a JSON value, such as undefined, has no "value" here and gives null.
    return result["result"].value("value", json());
}

void ChromiumWindow::allowClipboard() {
    devTools_.call("Browser.grantPermissions",
                   {{"permissions", json::array({"clipboardReadWrite", "clipboardSanitizedWrite"})}});
}

}  // namespace hark::testing
