// The whole process on the virtual desktop: start-up, the command loop and
// the keyboard watcher, driven as the host and the user would drive them.
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/child_process.h"
#include "support/desktop_env.h"
// X11 headers define macros that clash with GoogleTest's names: last.
#include "support/fake_keyboard.h"
#include "support/private_x_server.h"
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>

namespace hark {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using nlohmann::json;
using testing::ChildProcess;
using testing::DesktopEnv;
using testing::FakeKeyboard;
using testing::PrivateXServer;

std::vector<std::string> withoutDisplay(std::vector<std::string> environment) {
    std::erase_if(environment, [](const std::string& entry) { return entry.starts_with("DISPLAY="); });
    return environment;
}

class HarkProcess : public ::testing::Test {
protected:
    const DesktopEnv& desktop = testing::requireDesktop();
    std::vector<std::string> environment = testing::childEnvironment(desktop);

    std::unique_ptr<ChildProcess> start(std::vector<std::string> arguments = {}) {
        arguments.insert(arguments.begin(), HARK_BINARY);
        return std::make_unique<ChildProcess>(arguments, environment);
    }

    // Starts the process and reads its "ready" line.
    std::unique_ptr<ChildProcess> startReady(std::vector<std::string> arguments = {}) {
        auto hark = start(std::move(arguments));
        const std::optional<std::string> first = hark->readLine(10s);
        EXPECT_TRUE(first) << "no ready line";
        if (first) {
            const json ready = json::parse(*first);
            EXPECT_EQ(ready["type"], "ready");
            EXPECT_TRUE(ready["accessibility"].is_boolean());
            EXPECT_EQ(ready["inputMonitoring"], true);
        }
        return hark;
    }

    static json nextMessage(ChildProcess& hark) {
        const std::optional<std::string> line = hark.readLine(5s);
        if (!line) return json();
        return json::parse(*line);
    }

    // A command round trip: every key line written before it has arrived by
    // the time its reply does.
    static std::vector<std::string> keysUntilReply(ChildProcess& hark, std::int64_t id) {
        EXPECT_TRUE(hark.writeStdin(R"({"id":)" + std::to_string(id) + R"(,"cmd":"sync"})" "\n"));
        std::vector<std::string> keys;
        for (json message = nextMessage(hark); !message.is_null(); message = nextMessage(hark)) {
            if (message["type"] == "reply" && message["id"] == id) return keys;
            EXPECT_EQ(message["type"], "key") << message;
            keys.push_back(message.value("key", ""));
        }
        ADD_FAILURE() << "no reply to " << id;
        return keys;
    }

    static void expectCleanExit(ChildProcess& hark, int status) {
        EXPECT_EQ(hark.waitExit(10s), status);
        EXPECT_EQ(hark.readAllStdout(), "");
        EXPECT_EQ(hark.readAllStderr(), "");
    }
};

TEST_F(HarkProcess, EmptyInputGivesReadyThenExitZero) {
    auto hark = startReady({"--quiet"});
    hark->closeStdin();
    expectCleanExit(*hark, 0);
}

TEST_F(HarkProcess, NoDisplayGivesOnlyTheErrorAndStatusThree) {
    environment = withoutDisplay(environment);
    auto hark = start();
    hark->writeStdin("{\"id\":1,\"cmd\":\"x\"}\n");
    const std::optional<std::string> line = hark->readLine(10s);
    ASSERT_TRUE(line);
    EXPECT_EQ(json::parse(*line), json::parse(R"({"type":"error","code":"input-monitoring"})"));
    expectCleanExit(*hark, 3);
}

std::vector<pid_t> busesStartedOnDemand() {
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream file(entry.path() / "cmdline");
        std::string commandLine((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        const bool launcher = commandLine.starts_with("dbus-launch") && commandLine.find("--autolaunch") != std::string::npos;
        const bool launchedBus = commandLine.find("dbus-daemon") != std::string::npos &&
                                 commandLine.find("--syslog-only") != std::string::npos;
        if (launcher || launchedBus) {
            found.push_back(std::stoi(entry.path().filename()));
        }
    }
    return found;
}

// Without a session bus the process must not start one of its own, which
// would outlive it.
TEST_F(HarkProcess, NoSessionBusStartsNoBus) {
    std::erase_if(environment, [](const std::string& entry) {
        return entry.starts_with("DBUS_SESSION_BUS_ADDRESS=") || entry.starts_with("XDG_RUNTIME_DIR=");
    });
    ASSERT_EQ(busesStartedOnDemand(), std::vector<pid_t>{});
    auto hark = start();
    const std::optional<std::string> first = hark->readLine(10s);
    ASSERT_TRUE(first);
    EXPECT_EQ(json::parse(*first)["accessibility"], false);
    hark->closeStdin();
    expectCleanExit(*hark, 0);

    const std::vector<pid_t> leaked = busesStartedOnDemand();
    for (const pid_t pid : leaked) kill(pid, SIGKILL);
    EXPECT_EQ(leaked, std::vector<pid_t>{});
}

TEST_F(HarkProcess, AnswersAcceptedLinesInOrderAndDropsTheRest) {
    auto hark = startReady({"--quiet"});
    const std::string deep = std::string(1'000'000, '[') + std::string(1'000'000, ']');
    const std::string huge(64u << 20, 'x');
    const std::vector<std::string> lines = {
        "not json",
        "[1,2]",
        R"({"id":1,"cmd":"x"}{"id":2,"cmd":"x"})",
        R"({"id":"3","cmd":"x"})",
        R"({"id":1.5,"cmd":"x"})",
        R"({"id":true,"cmd":"x"})",
        R"({"id":9223372036854775808,"cmd":"x"})",
        R"({"cmd":"x"})",
        std::string("{\"id\":4,\0\"cmd\":\"x\"}", 20),
        "",
        R"({"id":10,"cmd":"Record-Start"})",
        "{\"id\":11,\"cmd\":\"a/b\xff\"}\r",
        R"({"id":7.0,"cmd":"x"})",
        R"({"id":-9223372036854775808,"cmd":"x","deep":)" + deep + "}",
        R"({"id":13,"cmd":"copy-ish","text":")" + huge + "\"}",
        R"({"id":13,"cmd":"x"})",
    };
    std::string input;
    for (const std::string& line : lines) input += line + "\n";
    input += R"({"id":14,"cmd":"last"})";  // no final line feed
    ASSERT_TRUE(hark->writeStdin(input));
    hark->closeStdin();

    const std::vector<std::pair<std::int64_t, std::string>> expected = {
        {10, "Record-Start"}, {11, ""}, {7, ""}, {INT64_MIN, ""}, {13, ""}, {13, ""}, {14, ""}};
    for (const auto& [id, name] : expected) {
        const std::optional<std::string> line = hark->readLine(120s);  // a sanitizer build takes its time over 64 MB
        ASSERT_TRUE(line) << "no reply for " << id;
        EXPECT_EQ(line->find('\r'), std::string::npos);
        EXPECT_EQ(json::parse(*line), json({{"type", "reply"}, {"id", id}, {"ok", false}, {"code", "unknown-command"}}));
    }
    expectCleanExit(*hark, 0);
}

// Starts `command` with O_NONBLOCK set on its standard input and output, as
// a host may pass its pipes on (the flag lives on the shared open file).
std::vector<std::string> nonBlocking(std::vector<std::string> command) {
    command.insert(command.begin(), {"perl", "-e",
                                     "use Fcntl; for my $h (*STDIN, *STDOUT) { fcntl($h, F_SETFL, "
                                     "fcntl($h, F_GETFL, 0) | O_NONBLOCK) or die } exec @ARGV or die"});
    return command;
}

TEST_F(HarkProcess, NonBlockingStandardInputWaitsForCommands) {
    ChildProcess hark(nonBlocking({HARK_BINARY, "--quiet"}), environment);
    ASSERT_TRUE(hark.readLine(10s)) << "no ready line";
    std::this_thread::sleep_for(200ms);  // nothing to read yet is not the end of input
    ASSERT_TRUE(hark.writeStdin(R"({"id":1,"cmd":"x"})" "\n"));
    const std::optional<std::string> reply = hark.readLine(5s);
    ASSERT_TRUE(reply);
    EXPECT_EQ(json::parse(*reply)["id"], 1);
    hark.closeStdin();
    expectCleanExit(hark, 0);
}

// A host that reads late from a non-blocking pipe still gets every reply,
// each as one whole line.
TEST_F(HarkProcess, NonBlockingStandardOutputLosesNoReplies) {
    constexpr int kCommands = 20000;
    std::string command;
    for (const std::string& word : nonBlocking({HARK_BINARY, "--quiet"})) {
        command += " '" + std::regex_replace(word, std::regex("'"), "'\\''") + "'";
    }
    ChildProcess pipeline({"sh", "-c", command + " | { sleep 1; exec cat; }"}, environment);
    std::string input;
    for (int i = 0; i < kCommands; ++i) input += R"({"id":)" + std::to_string(i) + R"(,"cmd":"x"})" "\n";
    ASSERT_TRUE(pipeline.writeStdin(input));
    pipeline.closeStdin();
    ASSERT_TRUE(pipeline.readLine(10s)) << "no ready line";
    for (int i = 0; i < kCommands; ++i) {
        const std::optional<std::string> line = pipeline.readLine(10s);
        ASSERT_TRUE(line) << "reply " << i << " missing";
        const json reply = json::parse(*line, nullptr, false);
        ASSERT_TRUE(reply.is_object()) << *line;
        ASSERT_EQ(reply["id"], i);
    }
    expectCleanExit(pipeline, 0);
}

// The wire faults of a hostile host: each line is answered or dropped as a
// whole, never the process.
TEST_F(HarkProcess, LoneSurrogatesHugeNumbersAndNulBytes) {
    auto hark = startReady({"--quiet"});
    const std::string input = std::string(R"({"id":1,"cmd":"\ud800"})" "\n"
                                          R"({"id":2,"cmd":"x","text":"a\udc00","x":1e400})" "\n"
                                          R"({"id":-9007199254740993.0,"cmd":"x"})" "\n"
                                          R"({"id":1.0000000000000000001,"cmd":"x"})" "\n") +
                              "{\"id\":3,\"cmd\":\"x\"}\0 garbage\n"s + R"({"id":4,"cmd":"x"})" "\n";
    ASSERT_TRUE(hark->writeStdin(input));
    hark->closeStdin();
    std::vector<json> replies;
    while (const std::optional<std::string> line = hark->readLine(10s)) replies.push_back(json::parse(*line));
    ASSERT_EQ(replies.size(), 3u);
    EXPECT_EQ(replies[0]["id"], 1);
    EXPECT_EQ(replies[1]["id"], 2);
    EXPECT_EQ(replies[2]["id"], 4);
    expectCleanExit(*hark, 0);
}

TEST_F(HarkProcess, ReportsThePushToTalkKeyFromThePhysicalKeyboard) {
    auto hark = startReady({"--quiet"});
    FakeKeyboard keyboard(desktop.display());

    keyboard.tap("RWIN");  // right Super while idle
    keyboard.tap("AC01");
    keyboard.tap("LALT");
    EXPECT_EQ(keysUntilReply(*hark, 1), std::vector<std::string>{});

    keyboard.press("RALT");
    keyboard.tap("LFSH");  // a modifier is not "other"
    keyboard.tap("AC01");
    keyboard.press("RWIN");
    keyboard.release("RWIN");
    keyboard.press("LCTL");
    keyboard.release("RALT");  // left Ctrl stays down: only right Alt counts
    keyboard.release("LCTL");
    keyboard.tap("AC02");
    EXPECT_EQ(keysUntilReply(*hark, 2), (std::vector<std::string>{"down", "other", "tidy", "up"}));

    keyboard.press("RWIN");
    keyboard.press("RALT");  // right Alt while right Super is already down
    keyboard.release("RALT");
    keyboard.release("RWIN");
    EXPECT_EQ(keysUntilReply(*hark, 3), (std::vector<std::string>{"down", "up"}));

    hark->closeStdin();
    expectCleanExit(*hark, 0);
}

// Loads another XKB keycode set on the desktop's keyboard for as long as it
// lives; then the keymap named by the server's rules comes back.
// A plain Xvfb of a test's own, for tests that change the keyboard in ways
// the desktop's window manager (openbox) does not survive.
PrivateXServer plainServer(const std::vector<std::string>& environment) {
    return PrivateXServer({"Xvfb", "-displayfd", "1", "-screen", "0", "320x240x24", "-nolisten", "tcp"}, environment);
}

class KeycodeSet {
public:
    KeycodeSet(const std::vector<std::string>& environment, const std::string& keycodes)
        : environment_(environment) {
        setxkbmap({"-keycodes", keycodes});
    }
    ~KeycodeSet() { setxkbmap({}); }

private:
    void setxkbmap(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "setxkbmap");
        ChildProcess child(arguments, environment_);
        EXPECT_EQ(child.waitExit(10s), 0) << child.readAllStderr();
    }

    std::vector<std::string> environment_;
};

// Keycode sets where right Alt is not <RALT>: sun names it <ALGR> (RALT is
// an alias) and right Super <RMTA>; xfree98 (PC-98) has <ALGR> and no
// Super keys. Each on an X server of its own.
TEST_F(HarkProcess, ReportsThePushToTalkKeyUnderOtherKeycodeSets) {
    struct Case {
        std::string keycodes;
        std::vector<std::string> keys;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"sun(type6)", {"ALGR", "AC01", "RMTA"}, {"down", "other", "tidy", "up"}},
        {"xfree98", {"ALGR", "AC01"}, {"down", "other", "up"}},
    };
    const std::vector<std::string> desktopEnvironment = withoutDisplay(environment);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keycodes);
        PrivateXServer server = plainServer(desktopEnvironment);
        environment = desktopEnvironment;
        environment.push_back("DISPLAY=" + server.display());
        KeycodeSet keycodeSet(environment, c.keycodes);
        auto hark = startReady({"--quiet"});
        FakeKeyboard keyboard(server.display());
        keyboard.press(c.keys[0]);
        for (size_t i = 1; i < c.keys.size(); ++i) keyboard.tap(c.keys[i]);
        keyboard.release(c.keys[0]);
        EXPECT_EQ(keysUntilReply(*hark, 1), c.expected);
        hark->closeStdin();
        expectCleanExit(*hark, 0);
    }
}

// A nested X server (Xephyr) in a window of the desktop, with two physical
// keyboards.
PrivateXServer twoKeyboardServer(const std::vector<std::string>& environment) {
    return PrivateXServer({"Xephyr", "-displayfd", "1", "-screen", "320x240", "-keybd", "ephyr", "-keybd", "ephyr",
                           "-nolisten", "tcp"},
                          environment);
}

// Right Alt held on a laptop's keyboard and on an external one: "up" only
// when the last of them lets go.
TEST_F(HarkProcess, AKeyHeldOnTwoKeyboardsIsUpWhenBothLetGo) {
    PrivateXServer server = twoKeyboardServer(environment);
    environment = withoutDisplay(environment);
    environment.push_back("DISPLAY=" + server.display());
    auto hark = startReady({"--quiet"});
    FakeKeyboard laptop(server.display(), 0);
    FakeKeyboard external(server.display(), 1);
    ASSERT_NE(laptop.deviceId(), external.deviceId());

    laptop.press("RALT");
    external.press("RALT");
    laptop.release("RALT");
    laptop.tap("AC01");
    EXPECT_EQ(keysUntilReply(*hark, 1), (std::vector<std::string>{"down", "other"}));
    external.release("RALT");
    EXPECT_EQ(keysUntilReply(*hark, 2), std::vector<std::string>{"up"});

    external.press("RALT");
    laptop.press("RALT");
    external.release("RALT");
    laptop.release("RALT");
    EXPECT_EQ(keysUntilReply(*hark, 3), (std::vector<std::string>{"down", "up"}));

    hark->closeStdin();
    expectCleanExit(*hark, 0);
}

// Detaches a slave device from its master for as long as it lives, as when
// a keyboard is unplugged; then it is attached again.
class DetachedDevice {
public:
    DetachedDevice(const std::string& displayName, int deviceId)
        : display_(XOpenDisplay(displayName.c_str())), deviceId_(deviceId) {
        if (display_ == nullptr) throw std::runtime_error("cannot open " + displayName);
        int count = 0;
        XIDeviceInfo* info = XIQueryDevice(display_, deviceId_, &count);
        if (info != nullptr && count == 1) master_ = info->attachment;
        XIFreeDeviceInfo(info);
        XIAnyHierarchyChangeInfo change{};
        change.detach = {XIDetachSlave, deviceId_};
        XIChangeHierarchy(display_, &change, 1);
        XSync(display_, False);
    }
    ~DetachedDevice() {
        XIAnyHierarchyChangeInfo change{};
        change.attach = {XIAttachSlave, deviceId_, master_};
        XIChangeHierarchy(display_, &change, 1);
        XCloseDisplay(display_);
    }
    DetachedDevice(const DetachedDevice&) = delete;
    DetachedDevice& operator=(const DetachedDevice&) = delete;

private:
    Display* display_;
    int deviceId_;
    int master_ = 0;
};

// Keys are held per keyboard; a keyboard that goes away lets go of its keys
// (the X server releases them), so none stays held for ever. On an X server
// of its own: openbox (and Xephyr) crash on such a device change.
TEST_F(HarkProcess, AKeyboardThatGoesAwayLetsGoOfItsKeys) {
    PrivateXServer server = plainServer(environment);
    environment = withoutDisplay(environment);
    environment.push_back("DISPLAY=" + server.display());
    auto hark = startReady({"--quiet"});
    FakeKeyboard keyboard(server.display());
    keyboard.press("RALT");
    EXPECT_EQ(keysUntilReply(*hark, 1), std::vector<std::string>{"down"});
    {
        DetachedDevice unplugged(server.display(), keyboard.deviceId());
        EXPECT_EQ(keysUntilReply(*hark, 2), std::vector<std::string>{"up"});
    }
    keyboard.release("RALT");
    keyboard.press("RALT");
    keyboard.release("RALT");
    EXPECT_EQ(keysUntilReply(*hark, 3), (std::vector<std::string>{"down", "up"}));

    hark->closeStdin();
    expectCleanExit(*hark, 0);
}

TEST_F(HarkProcess, SynthesisedKeysDoNotCount) {
    auto hark = startReady({"--quiet"});
    Display* display = XOpenDisplay(desktop.display().c_str());
    ASSERT_NE(display, nullptr);
    FakeKeyboard keyboard(desktop.display());
    const auto rightAlt = static_cast<unsigned>(keyboard.keycode("RALT"));
    XTestFakeKeyEvent(display, rightAlt, True, CurrentTime);
    XTestFakeKeyEvent(display, rightAlt, False, CurrentTime);
    XSync(display, False);
    XCloseDisplay(display);
    EXPECT_EQ(keysUntilReply(*hark, 1), std::vector<std::string>{});

    hark->closeStdin();
    expectCleanExit(*hark, 0);
}

// Accessibility is the session's accessibility switch: --quiet only looks at
// it, otherwise start-up turns it on.
TEST_F(HarkProcess, AccessibilitySwitchIsOnlyTurnedOnWhenNotQuiet) {
    const auto setSwitch = [&](bool on) {
        ChildProcess send({"dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                           "org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status", "string:IsEnabled",
                           std::string("variant:boolean:") + (on ? "true" : "false")},
                          environment);
        ASSERT_EQ(send.waitExit(10s), 0) << send.readAllStderr();
    };
    const auto readyAccessibility = [&](std::vector<std::string> arguments) {
        auto hark = start(std::move(arguments));
        const std::optional<std::string> first = hark->readLine(10s);
        hark->closeStdin();
        expectCleanExit(*hark, 0);
        return first ? json::parse(*first).value("accessibility", json()) : json();
    };

    setSwitch(false);
    EXPECT_EQ(readyAccessibility({"--quiet"}), false);
    EXPECT_EQ(readyAccessibility({"--quiet"}), false);  // still off: nothing asked
    EXPECT_EQ(readyAccessibility({}), true);
    EXPECT_EQ(readyAccessibility({"--quiet"}), true);
}

}  // namespace
}  // namespace hark
