// The "focus" command of the whole process against real GTK 3 widgets, a
// terminal without accessibility, a stopped and an exited application.
#include <signal.h>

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

const std::string kGtkApp = "org.hark.FocusTarget";

class FocusCommand : public ::testing::Test {
protected:
    const testing::DesktopEnv& desktop = testing::requireDesktop();
    std::vector<std::string> environment = testing::childEnvironment(desktop);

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

    static void quit(ChildProcess& app) {
        app.closeStdin();
        EXPECT_EQ(app.waitExit(10s), 0);
    }
};

TEST_F(FocusCommand, NoWindowIsNoApp) {
    FocusClient hark(environment);
    EXPECT_EQ(hark.focus(), focusReport("unknown", "no-app", "?"));
    hark.expectCleanExit();
}

TEST_F(FocusCommand, ClassifiesEachGtkWidget) {
    FocusClient hark(environment);
    auto app = startGtkWindow();
    const std::vector<std::pair<std::string, json>> cases = {
        {"entry", focusReport("editable", "AXTextField", kGtkApp)},
        {"textview", focusReport("editable", "AXTextArea", kGtkApp)},
        {"combo", focusReport("editable", "AXTextField", kGtkApp)},   // the focus is on its entry
        {"search", focusReport("editable", "AXTextField", kGtkApp)},  // GTK 3 does not tell it apart
        {"password", focusReport("editable", "AXTextField", kGtkApp)},
        {"spin", focusReport("editable", "AXTextField", kGtkApp)},
        {"slider", focusReport("not-editable", "AXSlider", kGtkApp)},
        {"button", focusReport("not-editable", "AXPushButton", kGtkApp)},
        {"label", focusReport("not-editable", "AXLabel", kGtkApp)},
        {"readonly", focusReport("not-editable", "AXText", kGtkApp)},
    };
    for (const auto& [widget, expected] : cases) {
        focusWidget(*app, widget);
        EXPECT_EQ(hark.focus(), expected) << widget;
    }
    quit(*app);
    hark.expectCleanExit();
}

// xterm is not on the accessibility bus: a code, not a hang.
TEST_F(FocusCommand, TerminalWithoutAccessibilityGivesACode) {
    FocusClient hark(environment);
    ChildProcess xterm({"xterm"}, environment);
    EXPECT_EQ(hark.focusOnceFrontmost("XTerm"), focusReport("unknown", "no-focus(-25212)", "XTerm"));
    xterm.sendSignal(SIGTERM);
    xterm.waitExit(10s);
    hark.expectCleanExit();
}

TEST_F(FocusCommand, StoppedApplicationGivesACodeAndRecovers) {
    FocusClient hark(environment);
    auto app = startGtkWindow();
    focusWidget(*app, "entry");
    EXPECT_EQ(hark.focus()["focus"], "editable");

    app->sendSignal(SIGSTOP);
    EXPECT_EQ(hark.focus(), focusReport("unknown", "no-focus(-25204)", kGtkApp));
    EXPECT_EQ(hark.focus(), focusReport("unknown", "no-focus(-25204)", kGtkApp));
    app->sendSignal(SIGCONT);
    EXPECT_EQ(hark.focus(), focusReport("editable", "AXTextField", kGtkApp));

    quit(*app);
    hark.expectCleanExit();
}

bool accessibilitySwitch(const std::vector<std::string>& environment, const char* set = nullptr) {
    std::vector<std::string> command = {"dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus",
                                        "/org/a11y/bus"};
    if (set) {
        command.insert(command.end(), {"org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status",
                                       "string:IsEnabled", std::string("variant:boolean:") + set});
    } else {
        command.insert(command.end(),
                       {"org.freedesktop.DBus.Properties.Get", "string:org.a11y.Status", "string:IsEnabled"});
    }
    ChildProcess send(command, environment);
    EXPECT_EQ(send.waitExit(10s), 0);
    return send.readAllStdout().find("boolean true") != std::string::npos;
}

// The probe asks the frontmost application to expose its tree: on this
// desktop, by turning on the session's accessibility switch.
TEST_F(FocusCommand, ProbeTurnsOnTheAccessibilitySwitch) {
    FocusClient hark(environment);  // --quiet: start-up leaves the switch alone
    auto app = startGtkWindow();
    accessibilitySwitch(environment, "false");
    ASSERT_FALSE(accessibilitySwitch(environment));
    focusWidget(*app, "entry");
    EXPECT_EQ(hark.focus()["focus"], "editable");
    bool on = false;
    for (int attempt = 0; attempt < 100 && !on; ++attempt) {
        on = accessibilitySwitch(environment);  // turned on from the process's main loop
        if (!on) std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(on);
    quit(*app);
    hark.expectCleanExit();
}

TEST_F(FocusCommand, ApplicationExitingBetweenProbes) {
    FocusClient hark(environment);
    auto app = startGtkWindow();
    focusWidget(*app, "textview");
    EXPECT_EQ(hark.focus(), focusReport("editable", "AXTextArea", kGtkApp));

    quit(*app);
    const json after = hark.focus();
    EXPECT_EQ(after["focus"], "unknown") << after;
    EXPECT_EQ(hark.focus()["focus"], "unknown");
    hark.expectCleanExit();
}

// The frontmost application killed while a probe runs, with another one's
// text field behind it: the report names the application whose element it
// describes, or is "unknown", never the dead one's name with the other's
// role.
TEST_F(FocusCommand, ApplicationKilledMidProbeNeverMixesTwo) {
    FocusClient hark(environment);
    auto app = startGtkWindow();
    focusWidget(*app, "entry");
    for (const auto delay : {0ms, 20ms, 50ms, 80ms, 110ms, 140ms, 170ms, 200ms}) {
        ChildProcess xterm({"xterm"}, environment);
        ASSERT_EQ(hark.focusOnceFrontmost("XTerm")["app"], "XTerm");
        std::thread killer([&xterm, delay] {
            std::this_thread::sleep_for(delay);
            xterm.sendSignal(SIGKILL);
        });
        const json report = hark.focus();
        killer.join();
        // Known: then it is the GTK window's entry, named as such.
        if (report["focus"] != "unknown") {
            EXPECT_EQ(report, focusReport("editable", "AXTextField", kGtkApp)) << delay.count() << " ms";
        }
        xterm.waitExit(10s);
    }
    quit(*app);
    hark.expectCleanExit();
}

}  // namespace
}  // namespace hark
