// The whole process in a session that does not behave: a session bus or an
// X server that accepts connections and never answers, an X server that
// goes away under the running process. And the two options that need no
// session at all.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <regex>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/child_process.h"
#include "support/private_x_server.h"
#include "support/desktop_env.h"
#include "support/focus_client.h"

namespace hark {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::ChildProcess;

// A listening unix socket in the abstract namespace whose connections are
// accepted by the kernel and never answered: a hung bus or a stopped X server.
class SilentSocket {
public:
    // Binds `name` (without the leading NUL); false when it is taken.
    bool bind(const std::string& name) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path + 1, name.data(), name.size());
        const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd_, 64) != 0) {
            ::close(fd_);
            fd_ = -1;
            return false;
        }
        return true;
    }
    ~SilentSocket() {
        if (fd_ >= 0) ::close(fd_);
    }

private:
    int fd_ = -1;
};

// A bus address that never answers.
struct SilentBus {
    SilentSocket socket;
    std::string address;
    SilentBus() {
        const std::string name = "hark-silent-bus-" + std::to_string(::getpid());
        EXPECT_TRUE(socket.bind(name));
        address = "unix:abstract=" + name;
    }
};

// An X display that never answers: Xlib tries the abstract socket of ":N"
// first.
struct SilentDisplay {
    SilentSocket socket;
    std::string display;
    SilentDisplay() {
        for (int number = 4000 + ::getpid() % 1000; number < 6000; ++number) {
            if (socket.bind("/tmp/.X11-unix/X" + std::to_string(number))) {
                display = ":" + std::to_string(number);
                return;
            }
        }
        ADD_FAILURE() << "no free display number";
    }
};

void setVariable(std::vector<std::string>& environment, const std::string& name, const std::string& value) {
    std::erase_if(environment, [&](const std::string& entry) { return entry.starts_with(name + "="); });
    environment.push_back(name + "=" + value);
}

class SickSession : public ::testing::Test {
protected:
    std::vector<std::string> environment = testing::childEnvironment(testing::requireDesktop());

    std::unique_ptr<ChildProcess> start(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), HARK_BINARY);
        return std::make_unique<ChildProcess>(arguments, environment);
    }
    static json firstMessage(ChildProcess& hark) {
        const std::optional<std::string> line = hark.readLine(10s);
        return line ? json::parse(*line) : json();
    }
    static void expectCleanExit(ChildProcess& hark, int status) {
        const std::optional<int> exited = hark.waitExit(10s);
        EXPECT_EQ(exited, status);
        if (!exited) hark.sendSignal(SIGKILL);
        EXPECT_EQ(hark.readAllStdout(), "");
        EXPECT_EQ(hark.readAllStderr(), "");
    }
};

// A bus that never answers costs the accessibility check, nothing else: the
// process comes up, serves commands and ends with its input.
TEST_F(SickSession, SilentSessionBusCountsAsNoAccessibility) {
    SilentBus bus;
    setVariable(environment, "DBUS_SESSION_BUS_ADDRESS", bus.address);
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{}, {"--quiet"}}) {
        auto hark = start(arguments);
        const json ready = firstMessage(*hark);
        EXPECT_EQ(ready, json::parse(R"({"type":"ready","accessibility":false,"inputMonitoring":true})"));
        ASSERT_TRUE(hark->writeStdin("{\"id\":1,\"cmd\":\"x\"}\n"));
        const std::optional<std::string> reply = hark->readLine(10s);
        ASSERT_TRUE(reply) << "no reply: the main loop does not run";
        EXPECT_EQ(json::parse(*reply)["id"], 1);
        hark->closeStdin();
        expectCleanExit(*hark, 0);
    }
}

// An X server that never answers is no usable display: the one "error" line
// and status 3, also with the bus silent too and standard input closed early.
TEST_F(SickSession, SilentDisplayGivesTheErrorAndStatusThree) {
    SilentDisplay display;
    SilentBus bus;
    setVariable(environment, "DISPLAY", display.display);
    for (const bool silentBus : {false, true}) {
        if (silentBus) setVariable(environment, "DBUS_SESSION_BUS_ADDRESS", bus.address);
        auto hark = start({});
        hark->closeStdin();
        EXPECT_EQ(firstMessage(*hark), json::parse(R"({"type":"error","code":"input-monitoring"})"));
        expectCleanExit(*hark, 3);
    }
}

// The display going away ends the process with status 4, silently. Until
// then the process has opened three X connections: the keyboard watch's,
// which the permission check shares, and the toolkit's two (its display, and
// its accessibility bridge's brief look for the bus address on the root
// window).
TEST_F(SickSession, DisplayGoingAwayEndsWithStatusFour) {
    testing::PrivateXServer server({"Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-noreset", "-audit", "4", "-screen", "0",
                                    "640x480x24"},
                                   testing::childEnvironment(testing::requireDesktop()));
    setVariable(environment, "DISPLAY", server.display());
    std::vector<std::unique_ptr<ChildProcess>> processes;
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{}, {"--quiet"}}) {
        processes.push_back(start(arguments));
        ChildProcess& hark = *processes.back();
        EXPECT_EQ(firstMessage(hark)["type"], "ready");
        ASSERT_TRUE(hark.writeStdin("{\"id\":1,\"cmd\":\"x\"}\n"));
        EXPECT_EQ(firstMessage(hark)["id"], 1);
    }

    const std::string log = server.kill();
    for (const auto& hark : processes) {
        expectCleanExit(*hark, 4);
        const std::regex connected("client [0-9]+ connected from .* pid=" + std::to_string(hark->pid()) + " ");
        const auto count =
            std::distance(std::sregex_iterator(log.begin(), log.end(), connected), std::sregex_iterator());
        EXPECT_EQ(count, 3) << log;
    }
}

// Commands that reach for the bus (the accessibility switch, the focus
// probe) answer within their bounds on a bus that never answers, however
// often they come, and SIGTERM still ends the process.
TEST_F(SickSession, SilentBusHoldsNoCommand) {
    SilentBus bus;
    setVariable(environment, "DBUS_SESSION_BUS_ADDRESS", bus.address);
    auto hark = start({});
    EXPECT_EQ(firstMessage(*hark)["type"], "ready");
    const std::vector<std::string> commands = {"record-start", "focus", "focus", "record-stop", "record-start",
                                               "focus"};
    for (std::size_t id = 0; id < commands.size(); ++id) {
        ASSERT_TRUE(hark->writeStdin("{\"id\":" + std::to_string(id) + ",\"cmd\":\"" + commands[id] + "\"}\n"));
        const json reply = firstMessage(*hark);
        ASSERT_EQ(reply["id"], id) << commands[id] << " not answered";
        if (commands[id] == "focus") {
            EXPECT_EQ(reply["focus"], "unknown");
        }
    }
    hark->sendSignal(SIGTERM);
    EXPECT_EQ(hark->waitExit(10s), 143);
    EXPECT_EQ(hark->readAllStderr(), "");
}

// A session bus (with its accessibility bus) that comes up after the process
// started: the probe finds it and reads the focus. All on a private X server
// (with a window manager), whose root window names no accessibility bus
// until the late one's launcher sets it, with the buses' sockets in a
// runtime directory of the test's own.
TEST_F(SickSession, BusStartedLaterIsFound) {
    const std::filesystem::path directory = std::filesystem::path(::testing::TempDir()) /
                                            ("hark-late-bus-" + std::to_string(::getpid()));
    std::filesystem::create_directories(directory);
    testing::PrivateXServer server({"Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-noreset", "-screen", "0",
                                    "640x480x24"},
                                   environment);
    setVariable(environment, "DISPLAY", server.display());
    setVariable(environment, "XDG_RUNTIME_DIR", directory.string());
    const std::string address = "unix:path=" + (directory / "bus").string();
    setVariable(environment, "DBUS_SESSION_BUS_ADDRESS", address);
    ChildProcess windowManager({"openbox", "--sm-disable"}, environment);
    testing::FocusClient hark(environment);
    EXPECT_EQ(hark.focus()["role"], "no-app");

    ChildProcess bus({"setsid", "dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + address},
                     environment);
    ChildProcess app({"/usr/bin/python3", HARK_SOURCE_DIR "/tests/support/gtk_focus_target.py"}, environment);
    ASSERT_EQ(app.readLine(20s), "ready") << app.readAllStderr();
    ASSERT_TRUE(app.writeStdin("entry\n"));
    ASSERT_EQ(app.readLine(10s), "focused entry");

    json report;
    for (int attempt = 0; attempt < 20 && report["focus"] != "editable"; ++attempt) {
        report = hark.focus();
        if (report["focus"] != "editable") std::this_thread::sleep_for(500ms);
    }
    EXPECT_EQ(report, testing::focusReport("editable", "AXTextField", "org.hark.FocusTarget"));

    app.closeStdin();
    EXPECT_EQ(app.waitExit(10s), 0);
    hark.expectCleanExit();
    ::kill(-bus.pid(), SIGTERM);
    bus.waitExit(10s);
    std::filesystem::remove_all(directory);
}

TEST_F(SickSession, HelpAndVersionNeedNoSession) {
    std::erase_if(environment, [](const std::string& entry) {
        return entry.starts_with("DISPLAY=") || entry.starts_with("DBUS_SESSION_BUS_ADDRESS=");
    });
    struct Case {
        std::string option;
        std::string begins;
    };
    for (const Case& c : {Case{"--help", "Usage: hark [--quiet]"}, Case{"--version", "hark "}}) {
        auto hark = start({"--quiet", c.option});
        EXPECT_EQ(hark->waitExit(10s), 0) << c.option;
        EXPECT_TRUE(hark->readAllStdout().starts_with(c.begins)) << c.option;
        EXPECT_EQ(hark->readAllStderr(), "");
    }
}

}  // namespace
}  // namespace hark
