// What the process leaves on the clipboard when it ends: a clipboard manager
// keeps its content; without one it exits at once, quietly.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "support/child_process.h"
#include "support/clipboard_keepers.h"
#include "support/desktop_env.h"
#include "support/passed_pipe.h"
// X11 headers define macros that clash with GoogleTest's names: last.
#include <X11/Xlib.h>

namespace hark {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::ChildProcess;

class ClipboardAtExit : public ::testing::Test {
protected:
    void SetUp() override {
        display = XOpenDisplay(desktop.display().c_str());
        ASSERT_NE(display, nullptr);
    }
    void TearDown() override { XCloseDisplay(display); }

    Window owner(const char* selection) { return XGetSelectionOwner(display, XInternAtom(display, selection, False)); }

    bool waitFor(const std::function<bool()>& done) {
        for (int i = 0; i < 1000 && !done(); ++i) std::this_thread::sleep_for(5ms);
        return done();
    }

    // Starts the process (with `extraEnvironment`, handed `passed` beside
    // its standard streams) and has it copy; returns once "copy" is answered.
    std::unique_ptr<ChildProcess> copying(const std::string& text, const std::string& html,
                                          const std::vector<std::string>& extraEnvironment = {},
                                          const std::vector<int>& passed = {}) {
        std::vector<std::string> childEnvironment = environment;
        childEnvironment.insert(childEnvironment.end(), extraEnvironment.begin(), extraEnvironment.end());
        auto hark = std::make_unique<ChildProcess>(std::vector<std::string>{HARK_BINARY, "--quiet"},
                                                   childEnvironment, passed);
        EXPECT_TRUE(hark->readLine(10s));  // ready
        hark->writeStdin(json{{"id", 1}, {"cmd", "copy"}, {"text", text}, {"html", html}}.dump() + "\n");
        const std::optional<std::string> reply = hark->readLine(10s);
        EXPECT_TRUE(reply && json::parse(*reply)["ok"] == true);
        return hark;
    }

    std::string xclipOut(const std::string& target) {
        ChildProcess child({"xclip", "-selection", "clipboard", "-o", "-t", target}, environment);
        child.closeStdin();
        EXPECT_EQ(child.waitExit(10s), 0) << target;
        return child.readAllStdout();
    }

    const testing::DesktopEnv& desktop = testing::requireDesktop();
    std::vector<std::string> environment = testing::childEnvironment(desktop);
    Display* display = nullptr;
};

TEST_F(ClipboardAtExit, AClipboardManagerKeepsTheContentAfterEndOfInputAndSignals) {
    ChildProcess manager({"xfce4-clipman"}, environment);
    ASSERT_TRUE(waitFor([&] { return owner("CLIPBOARD_MANAGER") != None; })) << "no clipboard manager";
    struct Case {
        const char* name;
        std::function<void(ChildProcess&)> end;
        int status;
    } cases[] = {
        {"end of input", [](ChildProcess& hark) { hark.closeStdin(); }, 0},
        {"SIGTERM", [](ChildProcess& hark) { hark.sendSignal(SIGTERM); }, 128 + SIGTERM},
    };
    for (const Case& c : cases) {
        const std::string text = std::string("kept after ") + c.name + " \xE2\x9C\x93";
        auto hark = copying(text, "<b>kept</b>");
        c.end(*hark);
        EXPECT_EQ(hark->waitExit(15s), c.status) << c.name;
        EXPECT_EQ(hark->readAllStderr(), "");
        // The manager takes the selection over once its owner is gone.
        EXPECT_TRUE(waitFor([&] { return owner("CLIPBOARD") != None; })) << c.name;
        EXPECT_EQ(xclipOut("UTF8_STRING"), text) << c.name;
        EXPECT_TRUE(testing::clipboardKeepers(desktop.display()).empty()) << c.name << ": the manager has it";
    }
}

TEST_F(ClipboardAtExit, WithoutAManagerAKeeperServesTheContentUntilTheNextCopy) {
    // A manager of an earlier test may still be on its way out.
    ASSERT_TRUE(waitFor([&] { return owner("CLIPBOARD_MANAGER") == None; }));
    const std::string text = "kept \xE2\x9C\x93";
    auto hark = copying(text, "<b>kept</b>");
    const Window served = owner("CLIPBOARD");
    ASSERT_NE(served, None);
    hark->sendSignal(SIGINT);
    EXPECT_EQ(hark->waitExit(10s), 128 + SIGINT);
    // The keeper holds none of the host's pipes: its output ends with it.
    EXPECT_EQ(hark->readAllStdout(), "");
    EXPECT_EQ(hark->readAllStderr(), "");
    EXPECT_NE(owner("CLIPBOARD"), None);
    EXPECT_NE(owner("CLIPBOARD"), served);
    EXPECT_EQ(xclipOut("UTF8_STRING"), text);
    EXPECT_EQ(xclipOut("text/html"), "<meta charset=\"utf-8\"><b>kept</b>");
    ASSERT_EQ(testing::clipboardKeepers(desktop.display()).size(), 1u);

    // Another copy: the keeper ends.
    ChildProcess copy({"xclip", "-selection", "clipboard", "-i"}, environment);
    copy.writeStdin("copied after");
    copy.closeStdin();
    EXPECT_EQ(copy.waitExit(10s), 0);
    EXPECT_TRUE(waitFor([&] { return testing::clipboardKeepers(desktop.display()).empty(); }));
    EXPECT_EQ(xclipOut("UTF8_STRING"), "copied after");
}

// A host may hand the process more than its standard streams (Node's extra
// stdio, Python's pass_fds); a host reading such a pipe to its end must not
// wait for the keeper, which holds nothing of the host's and works at "/".
TEST_F(ClipboardAtExit, TheKeeperHoldsNoDescriptorTheHostPassed) {
    ASSERT_TRUE(waitFor([&] { return owner("CLIPBOARD_MANAGER") == None; }));
    const std::string mark = "HARK_TEST_KEEPER_MARK=passed-pipe-" + std::to_string(getpid());
    const testing::KeepersEndedAtScopeExit endKeepers(mark);
    testing::PassedPipe passed;
    auto hark = copying("kept with a pipe passed", "<b>kept</b>", {mark}, {passed.childEnd()});
    passed.closeChildEnd();
    hark->closeStdin();
    EXPECT_EQ(hark->waitExit(15s), 0);
    const std::vector<pid_t> keepers = testing::clipboardKeepersWithEnvironment(mark);
    ASSERT_EQ(keepers.size(), 1u);
    EXPECT_TRUE(passed.endsWithin(10s)) << "the host's pipe is still held";
    EXPECT_EQ(testing::clipboardKeepersWithEnvironment(mark), keepers) << "the keeper is still running";
    EXPECT_EQ(testing::workingDirectory(keepers[0]), "/");
    EXPECT_EQ(xclipOut("UTF8_STRING"), "kept with a pipe passed");
    EXPECT_TRUE(testing::endProcess(keepers[0], 10s));
}

// Four pastes no application takes, then the end of the host's input: the
// exit cannot wait out every paste's ceiling, and the user's copy comes back
// and is kept after the exit all the same.
TEST_F(ClipboardAtExit, UntakenPastesQueuedAtTheEndOfInputGiveTheUsersClipboardBack) {
    ASSERT_TRUE(waitFor([&] { return owner("CLIPBOARD_MANAGER") == None; }));
    const std::string mark = "HARK_TEST_KEEPER_MARK=untaken-" + std::to_string(getpid());
    const testing::KeepersEndedAtScopeExit endKeepers(mark);
    ChildProcess user({"xclip", "-selection", "clipboard", "-i", "-quiet"}, environment);
    user.writeStdin("user text");
    user.closeStdin();
    ASSERT_TRUE(waitFor([&] { return owner("CLIPBOARD") != None; }));

    std::vector<std::string> childEnvironment = environment;
    childEnvironment.push_back(mark);
    ChildProcess hark({HARK_BINARY, "--quiet"}, childEnvironment);
    ASSERT_TRUE(hark.readLine(10s));  // ready
    std::string commands;
    for (int id = 1; id <= 4; ++id) {
        commands += json{{"id", id}, {"cmd", "paste"}, {"text", "untaken " + std::to_string(id)}}.dump() + "\n";
    }
    ASSERT_TRUE(hark.writeStdin(commands));
    const std::optional<std::string> first = hark.readLine(10s);
    ASSERT_TRUE(first && json::parse(*first)["id"] == 1);
    hark.closeStdin();
    EXPECT_EQ(hark.waitExit(15s), 0);
    EXPECT_EQ(hark.readAllStderr(), "");
    // Every paste is answered: ok once run, "exit" when the exit's limit
    // came while it waited.
    std::istringstream replies(hark.readAllStdout());
    std::vector<std::string> answers;
    for (std::string line; std::getline(replies, line);) {
        const json reply = json::parse(line);
        EXPECT_EQ(reply["id"], static_cast<int>(answers.size()) + 2) << line;
        answers.push_back(reply["ok"] == true ? "ok" : reply.value("code", "?"));
    }
    EXPECT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers.back(), "exit");
    EXPECT_EQ(xclipOut("UTF8_STRING"), "user text");
    const std::vector<pid_t> keepers = testing::clipboardKeepersWithEnvironment(mark);
    ASSERT_EQ(keepers.size(), 1u);
    EXPECT_TRUE(testing::endProcess(keepers[0], 10s));
}

}  // namespace
}  // namespace hark
