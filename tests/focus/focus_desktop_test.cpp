// The "focus" command of the whole process against real GTK 3 widgets, a
// terminal without accessibility, a stopped and an exited application.
#include <signal.h>

#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/child_process.h"
#include "support/desktop_env.h"

namespace hark {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::ChildProcess;

class FocusCommand : public ::testing::Test {
protected:
    const testing::DesktopEnv& desktop = testing::requireDesktop();
    std::vector<std::string> environment = testing::childEnvironment(desktop);
    std::int64_t nextId = 1;

    std::unique_ptr<ChildProcess> startHark() {
        auto hark = std::make_unique<ChildProcess>(std::vector<std::string>{HARK_BINARY, "--quiet"}, environment);
        const std::optional<std::string> ready = hark->readLine(10s);
        EXPECT_TRUE(ready && json::parse(*ready)["type"] == "ready");
        return hark;
    }

    // A GTK 3 window whose widgets are focused by name; started once active.
    std::unique_ptr<ChildProcess> startGtkWindow() {
        auto app = std::make_unique<ChildProcess>(
            std::vector<std::string>{"/usr/bin/python3", HARK_SOURCE_DIR "/tests/support/gtk_focus_target.py"},
            environment);
        EXPECT_EQ(app->readLine(20s), "ready") << app->readAllStderr();
        return app;
    }

    static void focusWidget(ChildProcess& app, const std::string& name) {
        ASSERT_TRUE(app.writeStdin(name + "\n"));
        ASSERT_EQ(app.readLine(10s), "focused " + name);
    }

    // The reply to "focus" without its envelope.
    json focus(ChildProcess& hark) {
        const std::int64_t id = nextId++;
        EXPECT_TRUE(hark.writeStdin(R"({"id":)" + std::to_string(id) + R"(,"cmd":"focus"})" "\n"));
        const std::optional<std::string> line = hark.readLine(10s);
        if (!line) return json("no reply");
        json reply = json::parse(*line);
        EXPECT_EQ(reply["type"], "reply");
        EXPECT_EQ(reply["id"], id);
        EXPECT_EQ(reply["ok"], true);
        for (const char* key : {"type", "id", "ok"}) reply.erase(key);
        return reply;
    }

    // Probes until the frontmost application is `app`: a new window is
    // mapped and activated by the window manager a little after it starts.
    json focusOnceFrontmost(ChildProcess& hark, const std::string& app) {
        json report;
        for (int attempt = 0; attempt < 100; ++attempt) {
            report = focus(hark);
            if (report.value("app", "") == app) break;
            std::this_thread::sleep_for(50ms);
        }
        return report;
    }

    static void expectCleanExit(ChildProcess& hark) {
        hark.closeStdin();
        EXPECT_EQ(hark.waitExit(10s), 0);
        EXPECT_EQ(hark.readAllStderr(), "");
    }
};

json report(const std::string& focus, const std::string& role, const std::string& app) {
    return {{"focus", focus}, {"role", role}, {"app", app}};
}

TEST_F(FocusCommand, NoWindowIsNoApp) {
    auto hark = startHark();
    EXPECT_EQ(focus(*hark), report("unknown", "no-app", "?"));
    expectCleanExit(*hark);
}

TEST_F(FocusCommand, ClassifiesEachGtkWidget) {
    auto hark = startHark();
    auto app = startGtkWindow();
    const std::string id = "org.hark.FocusTarget";
    const std::vector<std::pair<std::string, json>> cases = {
        {"entry", report("editable", "AXTextField", id)},
        {"textview", report("editable", "AXTextArea", id)},
        {"combo", report("editable", "AXTextField", id)},  // the focus is on its entry
        {"search", report("editable", "AXTextField", id)},  // GTK 3 does not tell it apart
        {"password", report("editable", "AXTextField", id)},
        {"spin", report("editable", "AXTextField", id)},
        {"slider", report("not-editable", "AXSlider", id)},
        {"button", report("not-editable", "AXPushButton", id)},
        {"label", report("not-editable", "AXLabel", id)},
        {"readonly", report("not-editable", "AXText", id)},
    };
    for (const auto& [widget, expected] : cases) {
        focusWidget(*app, widget);
        EXPECT_EQ(focus(*hark), expected) << widget;
    }
    app->closeStdin();
    EXPECT_EQ(app->waitExit(10s), 0);
    expectCleanExit(*hark);
}

// xterm is not on the accessibility bus: a code, not a hang.
TEST_F(FocusCommand, TerminalWithoutAccessibilityGivesACode) {
    auto hark = startHark();
    ChildProcess xterm({"xterm"}, environment);
    EXPECT_EQ(focusOnceFrontmost(*hark, "XTerm"), report("unknown", "no-focus(-25212)", "XTerm"));
    xterm.sendSignal(SIGTERM);
    xterm.waitExit(10s);
    expectCleanExit(*hark);
}

TEST_F(FocusCommand, StoppedApplicationGivesACodeAndRecovers) {
    auto hark = startHark();
    auto app = startGtkWindow();
    focusWidget(*app, "entry");
    EXPECT_EQ(focus(*hark)["focus"], "editable");

    app->sendSignal(SIGSTOP);
    EXPECT_EQ(focus(*hark), report("unknown", "no-focus(-25204)", "org.hark.FocusTarget"));
    EXPECT_EQ(focus(*hark), report("unknown", "no-focus(-25204)", "org.hark.FocusTarget"));
    app->sendSignal(SIGCONT);
    EXPECT_EQ(focus(*hark), report("editable", "AXTextField", "org.hark.FocusTarget"));

    app->closeStdin();
    EXPECT_EQ(app->waitExit(10s), 0);
    expectCleanExit(*hark);
}

TEST_F(FocusCommand, ApplicationExitingBetweenProbes) {
    auto hark = startHark();
    auto app = startGtkWindow();
    focusWidget(*app, "textview");
    EXPECT_EQ(focus(*hark), report("editable", "AXTextArea", "org.hark.FocusTarget"));

    app->closeStdin();
    EXPECT_EQ(app->waitExit(10s), 0);
    const json after = focus(*hark);
    EXPECT_EQ(after["focus"], "unknown") << after;
    EXPECT_EQ(focus(*hark)["focus"], "unknown");
    expectCleanExit(*hark);
}

}  // namespace
}  // namespace hark
