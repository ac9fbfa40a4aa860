// The "focus" command against Chromium from Debian.
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/child_process.h"
#include "support/chromium_window.h"
#include "support/desktop_env.h"
#include "support/focus_client.h"

namespace hark {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::ChildProcess;
using testing::FocusClient;
using testing::focusReport;

// Tab visits the elements in this order, so afterEachTab must list its reports in the same order;
// autofocus makes the input the start.
const char* const kPage = R"(<!doctype html><html><body>
<input id="input" autofocus>
<textarea></textarea>
<div contenteditable="true">edit</div>
<input readonly value="fixed">
<input type="search">
</body></html>)";

// A folder of its own, removed with everything in it at the end.
struct ScratchDir {
    // The process id keeps test processes that run at the same time apart.
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("hark-chromium-" + std::to_string(::getpid()));
    ~ScratchDir() { std::filesystem::remove_all(path); }
};

void pressTab(const std::vector<std::string>& environment) {
    ChildProcess key({"xdotool", "key", "Tab"}, environment);
    // Exit status 0 means xdotool is done, not that the focus has moved; the caller waits for
    // that.
    ASSERT_EQ(key.waitExit(10s), 0);
}

TEST(FocusInChromium, ClassifiesInputTextareaContentEditableAndReadOnly) {
    const testing::DesktopEnv& desktop = testing::requireDesktop();
    const std::vector<std::string> environment = testing::childEnvironment(desktop);
    // Outlives the block below, so the ChromiumWindow is destroyed before the folder is removed.
    const ScratchDir dir;
    {
        testing::ChromiumWindow chromium(dir.path, kPage, environment);
        FocusClient hark(environment);

        // The window and then the page's tree arrive a while after the start.
        json report = json::object();
        const auto giveUp = std::chrono::steady_clock::now() + 90s;
        // Both the name and the focus must match, as the window can be there before its page's
        // tree. After 90 seconds the last report goes on to the check below and shows in the
        // failure.
        while (std::chrono::steady_clock::now() < giveUp) {
            report = hark.focus();
            if (report.value("app", "") == "Chromium" && report.value("focus", "") == "editable") break;
            std::this_thread::sleep_for(100ms);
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
            // Waiting for a difference works because no two neighbouring reports are equal, the
            // starting one included; keep it so when adding elements. 40 attempts with 50 ms
            // pauses give the focus at least 2 seconds.
            for (int attempt = 0; attempt < 40; ++attempt) {
                now = hark.focus();
                if (now != report) break;
                std::this_thread::sleep_for(50ms);
            }
            EXPECT_EQ(now, expected);
            // The next Tab is measured against this report.
            report = now;
        }
        hark.expectCleanExit();
    }
}

}  // namespace
}  // namespace hark
