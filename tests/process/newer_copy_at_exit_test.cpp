// A copy the user makes just after the process's input ends is newer than
// what the process copied: whatever the process leaves to keep its content
// after it exits never replaces it. Built into the X11 desktop's tests and
// the Wayland sessions' (data-control ones: another client can copy there).
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <chrono>
#include <map>
#include <thread>

#include "support/child_process.h"
#include "support/clipboard_keepers.h"
#include "support/desktop_env.h"
// X11 headers define macros that clash with GoogleTest's names: last.
#include <X11/Xlib.h>

namespace hark {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::ChildProcess;

// How a user copies and pastes text on each desktop: the copy command takes
// its text on standard input and serves it until another client copies.
struct ClipboardTools {
    std::vector<std::string> copy;
    std::vector<std::string> paste;
};

const std::map<std::string, ClipboardTools> kToolsOnDesktop{
    {"x11", {{"xclip", "-quiet", "-selection", "clipboard", "-i"},
             {"xclip", "-selection", "clipboard", "-o", "-t", "UTF8_STRING"}}},
    {"sway", {{"wl-copy", "--foreground"}, {"wl-paste", "--no-newline", "--type", "text/plain;charset=utf-8"}}},
    {"kwin", {{"wl-copy", "--foreground"}, {"wl-paste", "--no-newline", "--type", "text/plain;charset=utf-8"}}},
};

// Waits until no client owns CLIPBOARD_MANAGER on `display`: a manager
// started by an earlier test may still be on its way out.
bool noClipboardManager(const std::string& display) {
    Display* connection = XOpenDisplay(display.c_str());
    if (!connection) return false;
    const Atom manager = XInternAtom(connection, "CLIPBOARD_MANAGER", False);
    bool none = false;
    for (int i = 0; i < 1000 && !(none = XGetSelectionOwner(connection, manager) == None); ++i) {
        std::this_thread::sleep_for(5ms);
    }
    XCloseDisplay(connection);
    return none;
}

TEST(NewerCopyAtExit, ACopyMade20msAfterInputEndsSurvivesTheExit) {
    const testing::DesktopEnv& desktop = testing::requireDesktop();
    const std::vector<std::string> environment = testing::childEnvironment(desktop);
    const auto tools = kToolsOnDesktop.find(desktop.session());
    ASSERT_NE(tools, kToolsOnDesktop.end()) << "no user's clipboard tools for " << desktop.session();
    if (!desktop.wayland()) {
        ASSERT_TRUE(noClipboardManager(desktop.display()));
    }

    const std::string mark = "HARK_TEST_KEEPER_MARK=newer-copy-" + std::to_string(getpid());
    const testing::KeepersEndedAtScopeExit endKeepers(mark);
    std::vector<std::string> harkEnvironment = environment;
    harkEnvironment.push_back(mark);
    ChildProcess hark({HARK_BINARY, "--quiet"}, harkEnvironment);
    ASSERT_TRUE(hark.readLine(10s));  // ready
    // Large enough that handing it to a keeper takes a while: the user's
    // copy falls in the middle of that.
    const std::string older = "older, from the process " + std::string(std::size_t{8} << 20, 'o');
    hark.writeStdin(json{{"id", 1}, {"cmd", "copy"}, {"text", older}}.dump() + "\n");
    const std::optional<std::string> reply = hark.readLine(60s);
    ASSERT_TRUE(reply && json::parse(*reply)["ok"] == true) << reply.value_or("no reply");

    hark.closeStdin();
    // The scenario itself: the user copies 20 ms after the input ended.
    std::this_thread::sleep_for(20ms);
    ChildProcess userCopy(tools->second.copy, environment);
    userCopy.writeStdin("newer, from the user");
    userCopy.closeStdin();

    EXPECT_EQ(hark.waitExit(15s), 0);
    // A keeper that started either found the user's copy and ended, or
    // served until the user's copy replaced it and ended then: one still
    // running has replaced the user's copy.
    for (pid_t keeper : testing::clipboardKeepersWithEnvironment(mark)) {
        EXPECT_TRUE(testing::processEnds(keeper, 10s)) << "the keeper " << keeper << " still serves";
    }
    EXPECT_FALSE(userCopy.waitExit(0ms).has_value()) << "the user's copy was replaced";
    ChildProcess paste(tools->second.paste, environment);
    paste.closeStdin();
    EXPECT_EQ(paste.waitExit(10s), 0);
    const std::string pasted = paste.readAllStdout();
    EXPECT_TRUE(pasted == "newer, from the user") << "pasted " << pasted.size() << " bytes: " << pasted.substr(0, 40);
}

}  // namespace
}  // namespace hark
