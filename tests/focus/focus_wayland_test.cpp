// The "focus" command in a Wayland session, where the frontmost application
// comes from the accessibility tree's active frame: GTK 3 widgets, a
// terminal without accessibility, a stopped and an exited application.
#include <signal.h>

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

// The name expected in the report's "app" field while the GTK window is active.
const std::string kGtkApp = "org.hark.FocusTarget";

// Each test starts its own client and, where needed, a GTK window whose focus it moves by writing
// widget names to the child's standard input.
class WaylandFocus : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so a wrong desktop shows as a
    // failure and not as a skip.
    void SetUp() override { ASSERT_TRUE(desktop.wayland()) << "HARK_DESKTOP_DIR names an X11 desktop"; }

    std::unique_ptr<ChildProcess> startGtkWindow() {
        auto app = std::make_unique<ChildProcess>(
            std::vector<std::string>{"/usr/bin/python3", HARK_SOURCE_DIR "/tests/support/gtk_focus_target.py"},
            environment);
        // Waits for the window to announce itself before anything is asked of it. This is EXPECT
        // because gtest's ASSERT macros cannot be used in a function that returns a value.
        EXPECT_EQ(app->readLine(20s), "ready") << app->readAllStderr();
        return app;
    }

    // Waits for the child's confirmation, so a probe made afterwards does not race with the focus
    // change. A failed ASSERT leaves only this helper; the calling test goes on.
    static void focusWidget(ChildProcess& app, const std::string& name) {
        ASSERT_TRUE(app.writeStdin(name + "\n"));
        ASSERT_EQ(app.readLine(10s), "focused " + name);
    }

    static void quit(ChildProcess& app) {
        // End of input is the signal for the child to finish; exit code 0 shows that it ended by
        // itself.
        app.closeStdin();
        EXPECT_EQ(app.waitExit(10s), 0);
    }

    const testing::DesktopEnv& desktop = testing::requireDesktop();
    // Must stay below desktop: members are initialised in order of declaration, and this one is
    // built from it.
    std::vector<std::string> environment = testing::childEnvironment(desktop);
};

TEST_F(WaylandFocus, NoWindowIsNoApp) {
    FocusClient hark(environment);
    EXPECT_EQ(hark.focus(), focusReport("unknown", "no-app", "?"));
    hark.expectCleanExit();
}

TEST_F(WaylandFocus, ClassifiesEachGtkWidgetAsOnX11) {
    FocusClient hark(environment);
    auto app = startGtkWindow();
    // The combo box is expected as a text field, not as AXComboBox, and the read-only text as
    // AXText, which is not among the editable roles.
    const std::vector<std::pair<std::string, json>> cases = {
        {"entry", focusReport("editable", "AXTextField", kGtkApp)},
        {"textview", focusReport("editable", "AXTextArea", kGtkApp)},
        {"combo", focusReport("editable", "AXTextField", kGtkApp)},
        {"password", focusReport("editable", "AXTextField", kGtkApp)},
        {"slider", focusReport("not-editable", "AXSlider", kGtkApp)},
        {"button", focusReport("not-editable", "AXPushButton", kGtkApp)},
        {"readonly", focusReport("not-editable", "AXText", kGtkApp)},
    };
    for (const auto& [widget, expected] : cases) {
        focusWidget(*app, widget);
        EXPECT_EQ(hark.focusOnceFrontmost(kGtkApp), expected) << widget;
    }
    quit(*app);
    hark.expectCleanExit();
}

// foot is not on the accessibility bus and the compositor is not asked:
// with its window active no application is frontmost, at once.
TEST_F(WaylandFocus, TerminalWithoutAccessibilityIsNoApp) {
    if (desktop.session() == "kwin") {
        GTEST_SKIP() << "KWin leaves a new window without an activation token behind the active one";
    }
    FocusClient hark(environment);
    auto app = startGtkWindow();
    focusWidget(*app, "entry");
    // Proves that the probe works with the GTK window in front, so that the later "no-app" can be
    // put down to the terminal.
    EXPECT_EQ(hark.focusOnceFrontmost(kGtkApp)["focus"], "editable");
    ChildProcess foot({"foot", "--override=tweak.render-timer=none"}, environment);
    json report;
    // The terminal's window takes a while to become active, and until then reports may still name
    // the GTK window. The last report is kept, so a failure shows what was seen.
    for (int attempt = 0; attempt < 100; ++attempt) {
        report = hark.focus();
        if (report["role"] == "no-app") break;
    }
    EXPECT_EQ(report, focusReport("unknown", "no-app", "?")) << "the GTK window stayed active under foot";
    foot.sendSignal(SIGTERM);
    foot.waitExit(10s);
    quit(*app);
    hark.expectCleanExit();
}

TEST_F(WaylandFocus, StoppedApplicationGivesACodeAndRecovers) {
    FocusClient hark(environment);
    auto app = startGtkWindow();
    focusWidget(*app, "entry");
    EXPECT_EQ(hark.focusOnceFrontmost(kGtkApp)["focus"], "editable");

    app->sendSignal(SIGSTOP);
    // The stopped process still owns the active window, so it is named, but it cannot answer. The
    // second probe shows that the result does not change when repeated.
    EXPECT_EQ(hark.focus(), focusReport("unknown", "no-focus(-25204)", kGtkApp));
    EXPECT_EQ(hark.focus(), focusReport("unknown", "no-focus(-25204)", kGtkApp));
    app->sendSignal(SIGCONT);
    // No widget is focused again: the same client must find the entry as soon as the process runs.
    EXPECT_EQ(hark.focus(), focusReport("editable", "AXTextField", kGtkApp));

    quit(*app);
    hark.expectCleanExit();
}

TEST_F(WaylandFocus, ApplicationExitingBetweenProbes) {
    FocusClient hark(environment);
    auto app = startGtkWindow();
    focusWidget(*app, "textview");
    EXPECT_EQ(hark.focusOnceFrontmost(kGtkApp), focusReport("editable", "AXTextArea", kGtkApp));
    quit(*app);
    // Right after the exit only "unknown" is required, whatever the role says; the next probe must
    // have settled on "no-app".
    EXPECT_EQ(hark.focus()["focus"], "unknown");
    EXPECT_EQ(hark.focus(), focusReport("unknown", "no-app", "?"));
    hark.expectCleanExit();
}

}  // namespace
}  // namespace hark
