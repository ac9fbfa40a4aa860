// The pill on a desktop of two monitors side by side. Xvfb has one RandR
// output, and GTK counts one monitor per output, so this test runs its own
// Xorg with the dummy video driver and a second output added by xrandr.
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/child_process.h"
#include "support/desktop_env.h"
#include "support/pill_pixels.h"
// X11 headers define macros that clash with GoogleTest's names: last.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace hark {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::ChildProcess;
using testing::PillPlace;

// The virtual size of 3840 by 1080 leaves room for two 1920 pixel monitors next to each other;
// xrandr could not place the second one at 1920 in a smaller screen.
constexpr const char* kXorgConfig = R"(Section "ServerFlags"
  Option "AutoAddDevices" "false"
  Option "AutoAddGPU" "false"
  Option "DontVTSwitch" "true"
EndSection
Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 256000
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0-1000.0
  VertRefresh 5.0-200.0
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Virtual 3840 1080
  EndSubSection
EndSection
)";

// A number counts as taken if either its lock file or its socket exists. Throws when the whole
// range is in use.
int freeDisplayNumber() {
    for (int number = 60; number < 100; ++number) {
        const std::string name = std::to_string(number);
        if (!std::filesystem::exists("/tmp/.X" + name + "-lock") &&
            !std::filesystem::exists("/tmp/.X11-unix/X" + name)) {
            return number;
        }
    }
    throw std::runtime_error("no free X display number in 60..99");
}

// Owns a private X server for the length of one test. SetUp writes its configuration, starts it,
// waits for a connection and lays out the two monitors; the test then starts the process under
// test with the same environment, so both talk to the new display.
class PillOnTwoMonitors : public ::testing::Test {
protected:
    std::vector<std::string> environment = testing::childEnvironment(testing::requireDesktop());
    std::filesystem::path dir;
    std::unique_ptr<ChildProcess> xorg;
    Display* x = nullptr;
    std::unique_ptr<ChildProcess> hark;

    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's
        // directory.
        dir = std::filesystem::path(::testing::TempDir()) / ("pill-xorg-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        // The temporary stream closes at the end of the statement, so the file is complete before
        // Xorg reads it.
        std::ofstream(dir / "xorg.conf") << kXorgConfig;
        const std::string display = ":" + std::to_string(freeDisplayNumber());
        // The inherited display is removed first, so that the list holds a single DISPLAY entry
        // and children cannot pick the old one.
        std::erase_if(environment, [](const std::string& entry) { return entry.starts_with("DISPLAY="); });
        environment.push_back("DISPLAY=" + display);

        xorg = std::make_unique<ChildProcess>(
            std::vector<std::string>{"Xorg", display, "-config", (dir / "xorg.conf").string(), "-noreset",
                                     "-nolisten", "tcp", "-logfile", (dir / "xorg.log").string(), "-novtswitch",
                                     "-sharevts"},
            environment);
        // The server needs a moment before it accepts connections, so opening is retried until it
        // works or 15 s have passed.
        for (auto deadline = std::chrono::steady_clock::now() + 15s;
             x == nullptr && std::chrono::steady_clock::now() < deadline;) {
            std::this_thread::sleep_for(50ms);
            x = XOpenDisplay(display.c_str());
        }
        ASSERT_NE(x, nullptr) << "Xorg with the dummy driver did not start; see " << (dir / "xorg.log");

        run({"xrandr", "--output", "DUMMY0", "--mode", "1920x1080", "--pos", "0x0", "--primary"});
        // The second output has to be given the mode before the next command can select it.
        run({"xrandr", "--addmode", "DUMMY1", "1920x1080"});
        run({"xrandr", "--output", "DUMMY1", "--mode", "1920x1080", "--pos", "1920x0"});
        run({"xrandr", "-q"});  // GTK sometimes still saw one monitor without it
    }

    // The order matters: the process under test ends first, while its display still exists, then
    // the test's own connection closes and the server goes last. Each step checks for null because
    // SetUp may have stopped halfway.
    void TearDown() override {
        if (hark) {
            hark->closeStdin();
            EXPECT_EQ(hark->waitExit(10s), 0);
            EXPECT_EQ(hark->readAllStderr(), "");
        }
        if (x != nullptr) XCloseDisplay(x);
        if (xorg) {
            xorg->sendSignal(SIGTERM);
            xorg->waitExit(10s);
        }
        // With an error code, a directory that cannot be removed does not throw out of the
        // teardown.
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    // Waits for the command to finish, so the layout steps take effect one after another. The
    // failure message reads command[1], so a command needs at least one argument.
    void run(const std::vector<std::string>& command) {
        ChildProcess child(command, environment);
        ASSERT_EQ(child.waitExit(10s), 0) << command[0] << " " << command[1] << ": " << child.readAllStderr();
    }

    void movePointer(int left, int top) {
        XTestFakeMotionEvent(x, -1, left, top, 0);
        // The pill command travels over another connection. Without this round trip the process
        // could still see the pointer at its old place.
        XSync(x, False);
    }

    void pill(std::int64_t id) {
        const json command = {{"id", id}, {"cmd", "pill"}, {"state", "recording"}, {"label", "Listening"}};
        ASSERT_TRUE(hark->writeStdin(command.dump() + "\n"));
        const std::optional<std::string> reply = hark->readLine(10s);
        ASSERT_TRUE(reply);
        EXPECT_EQ(json::parse(*reply), json({{"type", "reply"}, {"id", id}, {"ok", true}}));
    }
};

TEST_F(PillOnTwoMonitors, GoesToTheMonitorUnderThePointer) {
    // Spans the bottom of both monitors, so the place without a pill can be checked for green too.
    testing::greenWindow(x, 0, 900, 3840, 180);
    hark = std::make_unique<ChildProcess>(std::vector<std::string>{HARK_BINARY, "--quiet"}, environment);
    const std::optional<std::string> ready = hark->readLine(20s);
    ASSERT_TRUE(ready) << hark->readAllStderr();

    const PillPlace left{862, 1014, 196, 42, 1};
    const PillPlace right{1920 + 862, 1014, 196, 42, 1};
    struct Case {
        int pointerX;
        const PillPlace& place;
        const PillPlace& other;
    };
    // Each row changes the monitor, so the same panel has to move every time. The last two rows
    // test the border: the left monitor covers columns 0 to 1919 and the right one 1920 to 3839.
    const std::vector<Case> cases = {
        {2880, right, left},
        {100, left, right},
        {1920, right, left},  // the first column of the right monitor
        {1919, left, right},
    };
    std::int64_t id = 1;
    for (const Case& c : cases) {
        movePointer(c.pointerX, 540);
        pill(id++);
        const testing::Screenshot shot = testing::screenWithPill(x, c.place);
        EXPECT_TRUE(testing::isPillBackground(shot.at(c.place.x + 30, c.place.y + 3))) << c.pointerX;
        EXPECT_TRUE(testing::isGreen(shot.at(c.place.x + 1, c.place.y + 1))) << c.pointerX;
        EXPECT_TRUE(testing::isReddish(shot.at(c.place.dotX(), c.place.dotY()))) << c.pointerX;
        // One pixel is enough here: green where the other pill's dot would be shows that the panel
        // moved and left nothing behind.
        const testing::Screenshot elsewhere(x, c.other.dotX(), c.other.dotY(), 1, 1);
        EXPECT_TRUE(testing::isGreen(elsewhere.at(c.other.dotX(), c.other.dotY()))) << c.pointerX;
    }
}

}  // namespace
}  // namespace hark
