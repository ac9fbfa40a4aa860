// The "focus" command against Chromium from Debian, with its accessibility
// forced on at start (it reads the session's switch only then).
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/child_process.h"
#include "support/desktop_env.h"
#include "support/focus_client.h"

namespace hark {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::ChildProcess;
using testing::FocusClient;
using testing::focusReport;

const char* const kPage = R"(<!doctype html><html><body>
<input id="input" autofocus>
<textarea></textarea>
<div contenteditable="true">edit</div>
<input readonly value="fixed">
<input type="search">
</body></html>)";

// Chromium in a process group of its own, killed as a whole at the end.
class Chromium {
public:
    Chromium(const std::filesystem::path& dir, std::vector<std::string> environment) {
        std::ofstream(dir / "page.html") << kPage;
        environment.push_back("ACCESSIBILITY_ENABLED=1");
        process_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{"setsid", "chromium", "--no-sandbox", "--disable-gpu", "--no-first-run",
                                     "--disable-background-networking", "--disable-component-update",
                                     "--disable-sync", "--force-renderer-accessibility",
                                     "--user-data-dir=" + (dir / "profile").string(),
                                     "file://" + (dir / "page.html").string()},
            environment);
    }
    ~Chromium() {
        ::kill(-process_->pid(), SIGKILL);
        process_->waitExit(10s);
    }

private:
    std::unique_ptr<ChildProcess> process_;
};

void pressTab(const std::vector<std::string>& environment) {
    ChildProcess key({"xdotool", "key", "Tab"}, environment);
    ASSERT_EQ(key.waitExit(10s), 0);
}

TEST(FocusInChromium, ClassifiesInputTextareaContentEditableAndReadOnly) {
    const testing::DesktopEnv& desktop = testing::requireDesktop();
    const std::vector<std::string> environment = testing::childEnvironment(desktop);
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("hark-chromium-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    {
        Chromium chromium(dir, environment);
        FocusClient hark(environment);

        // The page's tree arrives a little after the window.
        json report = json::object();
        for (int attempt = 0; attempt < 150 && report.value("focus", "") != "editable"; ++attempt) {
            report = hark.focusOnceFrontmost("Chromium");
            if (report.value("focus", "") != "editable") std::this_thread::sleep_for(100ms);
        }
        EXPECT_EQ(report, focusReport("editable", "AXTextField", "Chromium"));

        const std::vector<json> afterEachTab = {
            focusReport("editable", "AXTextArea", "Chromium"),
            focusReport("editable", "AXSection+settable", "Chromium"),  // contenteditable
            focusReport("not-editable", "AXEntry", "Chromium"),         // readonly input
            focusReport("editable", "AXSearchField", "Chromium"),
        };
        for (const json& expected : afterEachTab) {
            pressTab(environment);
            // The focus moves asynchronously; wait for the report to change.
            json now;
            for (int attempt = 0; attempt < 40; ++attempt) {
                now = hark.focus();
                if (now != report) break;
                std::this_thread::sleep_for(50ms);
            }
            EXPECT_EQ(now, expected);
            report = now;
        }
        hark.expectCleanExit();
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace hark
