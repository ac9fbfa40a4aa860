// The process in a Wayland session: it picks the Wayland set of services
// when the compositor answers, and never speaks X11 there, even with
// Xwayland running.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/linux/a11y/atspi_accessibility.h"
#include "platform/linux/a11y/atspi_frontmost.h"
#include "platform/linux/keystroke/focused_terminal.h"
#include "support/child_process.h"
#include "support/clipboard_keepers.h"
#include "support/data_control_owner.h"
#include "support/desktop_env.h"
#include "support/kwin_fake_input.h"
#include "support/passed_pipe.h"
#include "support/unix_sockets.h"

namespace hark {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::ChildProcess;

class WaylandSession : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(desktop.wayland()) << "HARK_DESKTOP_DIR names an X11 desktop"; }

    std::unique_ptr<ChildProcess> start() {
        return std::make_unique<ChildProcess>(std::vector<std::string>{HARK_BINARY}, environment);
    }

    // Ends the host's input: the process exits with 0 and writes no error.
    static void endInput(ChildProcess& hark) {
        hark.closeStdin();
        EXPECT_EQ(hark.waitExit(15s), 0);
        EXPECT_EQ(hark.readAllStderr(), "");
    }

    static json nextLine(ChildProcess& hark) {
        const std::optional<std::string> line = hark.readLine(10s);
        if (!line) return json();
        return json::parse(*line);
    }

    const testing::DesktopEnv& desktop = testing::requireDesktop();
    std::vector<std::string> environment = testing::childEnvironment(desktop);
};

// Whether the focused window becomes one the process tells apart as a
// terminal, asked the way the process asks (sway's IPC, else the
// accessibility tree), within `limit`. A terminal's shell runs before its
// window is mapped and focused; a paste sent earlier goes elsewhere.
bool terminalFocusedWithin(const testing::DesktopEnv& desktop, std::chrono::seconds limit) {
    for (const std::string& name : desktop.unset) unsetenv(name.c_str());
    for (const auto& [name, value] : desktop.variables) setenv(name.c_str(), value.c_str(), 1);
    std::unique_ptr<AtspiAccessibility> accessibility;
    if (desktop.session() != "sway") {
        accessibility = std::make_unique<AtspiAccessibility>(
            std::make_unique<AtspiFrontmost>(AtspiAccessibility::kCallTimeoutMs));
    }
    for (const auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
        if (accessibility ? frontmostIsTerminal(*accessibility) : swayFocusIsTerminal()) return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

// Whether a socket of `pid` is connected to an X server's listening socket
// (the server's end is named /tmp/.X11-unix/X<n>, its peer is the client).
// Fails the test when ss cannot tell, so that "not connected" is never the
// answer of a missing or failing tool.
bool connectedToAnXServer(pid_t pid) {
    const std::set<std::string> mine = testing::socketInodes(pid);
    for (const testing::UnixSocket& socket : testing::unixSockets()) {
        if (socket.path.find(".X11-unix/X") != std::string::npos && mine.contains(socket.peerInode)) return true;
    }
    return false;
}

TEST_F(WaylandSession, ReadyWithoutAKeySourceAndEveryCommandServed) {
    auto hark = start();
    const json ready = nextLine(*hark);
    ASSERT_EQ(ready["type"], "ready") << ready.dump();
    // No input devices here; KWin's kglobalaccel is the only key source.
    EXPECT_EQ(ready["inputMonitoring"], desktop.session() == "kwin") << ready.dump();
    ASSERT_TRUE(hark->writeStdin(R"({"id":1,"cmd":"copy","text":"a"})"
                                 "\n"
                                 R"({"id":2,"cmd":"paste","text":"b","html":"<b>b</b>"})"
                                 "\n"
                                 R"({"id":3,"cmd":"focus"})"
                                 "\n"
                                 R"({"id":4,"cmd":"no-such-command"})"
                                 "\n"));
    for (int id = 1; id <= 4; ++id) {
        const json reply = nextLine(*hark);
        ASSERT_EQ(reply["type"], "reply") << reply.dump();
        EXPECT_EQ(reply["id"], id);
        EXPECT_EQ(reply["ok"], id != 4) << reply.dump();
    }
    hark->closeStdin();
    EXPECT_EQ(hark->waitExit(10s), 0);
    EXPECT_EQ(hark->readAllStderr(), "");
}

// The GTK window pasted into, asked over its stdin.
class GtkTarget {
public:
    explicit GtkTarget(std::vector<std::string> environment)
        : app_({"/usr/bin/python3", HARK_SOURCE_DIR "/tests/support/gtk_paste_target.py"},
               withGtkOnWayland(std::move(environment))) {
        ready_ = app_.readLine(15s) == std::optional<std::string>("ready");
    }
    bool ready() const { return ready_; }

    std::string ask(const std::string& command) {
        app_.writeStdin(command + "\n");
        return app_.readLine(5s).value_or("<no answer>");
    }

    // What `command` answers once it answers `expected`, or after 10 s
    // (liveness bound: the application may draw the text a moment later).
    std::string askUntil(const std::string& command, const std::string& expected) {
        std::string answer;
        for (const auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;) {
            answer = ask(command);
            if (answer == expected) break;
            std::this_thread::sleep_for(50ms);
        }
        return answer;
    }

private:
    static std::vector<std::string> withGtkOnWayland(std::vector<std::string> environment) {
        environment.push_back("GDK_BACKEND=wayland");
        environment.push_back("NO_AT_BRIDGE=1");
        return environment;
    }

    ChildProcess app_;
    bool ready_ = false;
};

// A dictation through the process into a focused GTK entry, the host's input
// ending right after the paste: the entry shows the text, the user's own copy
// is back on the clipboard, and the process ends with status 0.
TEST_F(WaylandSession, EndOfInputRightAfterAPasteDeliversItAndRestores) {
    if (desktop.session() == "kwin") testing::allowKwinFakeInput(desktop, HARK_BINARY);
    GtkTarget target(environment);
    ASSERT_TRUE(target.ready());
    ASSERT_EQ(target.ask("copy user text"), "copied");
    ASSERT_EQ(target.ask("focus entry"), "focused entry");

    auto hark = start();
    ASSERT_EQ(nextLine(*hark)["type"], "ready");
    ASSERT_TRUE(hark->writeStdin(R"({"id":1,"cmd":"paste","text":"dictated words"})"
                                 "\n"));
    EXPECT_EQ(nextLine(*hark)["id"], 1);
    endInput(*hark);

    EXPECT_EQ(target.askUntil("text", R"(text "dictated words")"), R"(text "dictated words")");
    EXPECT_EQ(target.ask("clipboard"), R"(clipboard "user text")");
}

// One "paste" line for each text, with ids from 1.
std::string pasteLines(const std::vector<std::string>& texts) {
    std::string lines;
    int id = 0;
    for (const std::string& text : texts) lines += json{{"id", ++id}, {"cmd", "paste"}, {"text", text}}.dump() + "\n";
    return lines;
}

// Everything `fd` gives until its end of file, or what came until nothing
// more came for `quiet` (liveness bound).
std::string readToEnd(int fd, std::chrono::milliseconds quiet) {
    std::string bytes;
    char buffer[65536];
    for (;;) {
        pollfd ready{fd, POLLIN, 0};
        if (poll(&ready, 1, static_cast<int>(quiet.count())) != 1) return bytes;
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got <= 0) return bytes;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
}

// Whether the clipboard offers `type` before `limit` passes (liveness bound).
bool offeredWithin(const std::string& type, std::chrono::milliseconds limit) {
    for (const auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
        const std::vector<std::string> types = testing::dataControlSelectionTypes();
        if (std::find(types.begin(), types.end(), type) != types.end()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

// The host's input ends right after a large paste that an application is
// still reading, slowly: it has asked for the text but reads none of it
// until the user's clipboard is back. The exit waits for the transfer, so
// every byte arrives; then the user's copy is handed to the keeper.
TEST_F(WaylandSession, EndOfInputWhileAnApplicationReadsALargePasteSlowlyDeliversAllOfIt) {
    // The user's copy and the slow reader are clients of this process.
    for (const std::string& name : desktop.unset) unsetenv(name.c_str());
    for (const auto& [name, value] : desktop.variables) setenv(name.c_str(), value.c_str(), 1);
    const std::string userMark = "application/x-hark-test-user-copy";
    testing::DataControlOwner user({{"text/plain;charset=utf-8", "user text"}, {userMark, "mark"}});
    const std::string mark = "HARK_TEST_KEEPER_MARK=slow-reader-" + std::to_string(getpid());
    const testing::KeepersEndedAtScopeExit endKeepers(mark);
    environment.push_back(mark);
    auto hark = start();
    ASSERT_EQ(nextLine(*hark)["type"], "ready");
    std::string dictated(std::size_t{2} << 20, 'w');
    for (std::size_t i = 0; i < dictated.size(); i += 1000) dictated[i] = static_cast<char>('a' + (i / 1000) % 26);
    ASSERT_TRUE(hark->writeStdin(json{{"id", 1}, {"cmd", "paste"}, {"text", dictated}}.dump() + "\n"));
    ASSERT_EQ(nextLine(*hark)["id"], 1);

    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    ChildProcess reader({"sh", "-c", "exec wl-paste --no-newline --type text/plain >&3"}, environment, {ends[1]});
    close(ends[1]);
    hark->closeStdin();
    // The restore has run: the exit is under way while the reader waits.
    EXPECT_TRUE(offeredWithin(userMark, 10s));
    const std::string arrived = readToEnd(ends[0], 10s);
    close(ends[0]);
    EXPECT_EQ(arrived.size(), dictated.size());
    EXPECT_TRUE(arrived == dictated);
    EXPECT_EQ(reader.waitExit(10s), 0);
    EXPECT_EQ(hark->waitExit(15s), 0);
    EXPECT_EQ(hark->readAllStderr(), "");
    EXPECT_EQ(testing::clipboardKeepersWithEnvironment(mark).size(), 1u);
}

// Four pastes no application takes, then the end of the host's input: the
// exit cannot wait out every paste's ceiling, and the user's copy comes back
// and outlives the process all the same.
TEST_F(WaylandSession, EndOfInputWithUntakenPastesQueuedBringsTheUsersClipboardBack) {
    if (desktop.session() == "kwin") testing::allowKwinFakeInput(desktop, HARK_BINARY);
    const std::string mark = "HARK_TEST_KEEPER_MARK=untaken-" + std::to_string(getpid());
    const testing::KeepersEndedAtScopeExit endKeepers(mark);
    environment.push_back(mark);
    auto hark = start();
    ASSERT_EQ(nextLine(*hark)["type"], "ready");
    GtkTarget target(environment);
    ASSERT_TRUE(target.ready());
    ASSERT_EQ(target.ask("copy user text"), "copied");
    ASSERT_EQ(target.ask("focus nothing"), "focused nothing");
    ASSERT_TRUE(hark->writeStdin(pasteLines({"untaken 1", "untaken 2", "untaken 3", "untaken 4"})));
    EXPECT_EQ(nextLine(*hark)["id"], 1);
    endInput(*hark);
    EXPECT_EQ(target.askUntil("clipboard", R"(clipboard "user text")"), R"(clipboard "user text")");
    EXPECT_EQ(target.ask("text"), R"(text "")");
}

// Pastes sent at once, as a host sends them for quick dictations: each
// replaces the clipboard only after the one before was taken, so they all
// arrive, in order, and the user's copy comes back after the last.
TEST_F(WaylandSession, QuickPastesArriveInOrderAndTheClipboardComesBack) {
    if (desktop.session() == "kwin") testing::allowKwinFakeInput(desktop, HARK_BINARY);
    GtkTarget target(environment);
    ASSERT_TRUE(target.ready());
    ASSERT_EQ(target.ask("copy user text"), "copied");
    ASSERT_EQ(target.ask("focus textview"), "focused textview");

    auto hark = start();
    ASSERT_EQ(nextLine(*hark)["type"], "ready");
    const std::vector<std::string> texts = {"[1]", "[2]", "[3]", "[4]", "[5]"};
    std::string expected;
    for (const std::string& text : texts) expected += text;
    ASSERT_TRUE(hark->writeStdin(pasteLines(texts)));
    for (int id = 1; id <= 5; ++id) EXPECT_EQ(nextLine(*hark)["id"], id);

    EXPECT_EQ(target.askUntil("text", "text " + json(expected).dump()), "text " + json(expected).dump());
    EXPECT_EQ(target.askUntil("clipboard", R"(clipboard "user text")"), R"(clipboard "user text")");
    hark->closeStdin();
    EXPECT_EQ(hark->waitExit(15s), 0);
    EXPECT_EQ(hark->readAllStderr(), "");
}

// A dictation through the process into a VTE terminal on Wayland: the
// process tells it apart (sway's IPC, or the accessibility tree on KWin and
// mutter) and sends Control+Shift+V, so the terminal's shell reads the text
// (Control+V would give it a literal 0x16).
TEST_F(WaylandSession, PasteIntoATerminalReachesItsShell) {
    if (desktop.session() == "kwin") testing::allowKwinFakeInput(desktop, HARK_BINARY);
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("hark-process-terminal-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::filesystem::path ready = dir / "ready";
    const std::filesystem::path out = dir / "out";
    const auto contents = [&out] {
        std::ifstream in(out, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    };
    // On the accessibility bus, as by default: NO_AT_BRIDGE unset.
    std::vector<std::string> terminalEnvironment;
    for (const std::string& entry : environment) {
        if (!entry.starts_with("NO_AT_BRIDGE=")) terminalEnvironment.push_back(entry);
    }
    terminalEnvironment.push_back("GDK_BACKEND=wayland");
    ChildProcess terminal({"xfce4-terminal", "--disable-server", "-x", "sh", "-c",
                           "stty raw -echo; : > " + ready.string() + "; exec cat > " + out.string()},
                          terminalEnvironment);
    for (const auto end = std::chrono::steady_clock::now() + 20s;
         !std::filesystem::exists(ready) && std::chrono::steady_clock::now() < end;) {
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(std::filesystem::exists(ready)) << "the terminal did not start";
    ASSERT_TRUE(terminalFocusedWithin(desktop, 20s)) << "the terminal never had the focus";

    auto hark = start();
    ASSERT_EQ(nextLine(*hark)["type"], "ready");
    const std::string text = "dictated words";
    ASSERT_TRUE(hark->writeStdin(R"({"id":1,"cmd":"paste","text":")" + text + "\"}\n"));
    EXPECT_EQ(nextLine(*hark)["id"], 1);
    // Liveness bound: the terminal reads the clipboard on its own time.
    for (const auto end = std::chrono::steady_clock::now() + 10s;
         contents().size() < text.size() && std::chrono::steady_clock::now() < end;) {
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(contents(), text);
    hark->closeStdin();
    EXPECT_EQ(hark->waitExit(15s), 0);
    EXPECT_EQ(hark->readAllStderr(), "");
    std::filesystem::remove_all(dir);
}

TEST_F(WaylandSession, NoXConnectionEvenWithXwaylandThere) {
    ASSERT_TRUE(desktop.variables.contains("DISPLAY")) << "the test desktops run Xwayland";
    auto hark = start();
    ASSERT_EQ(nextLine(*hark)["type"], "ready");
    ASSERT_TRUE(hark->writeStdin(R"({"id":1,"cmd":"paste","text":"b"})"
                                 "\n"
                                 R"({"id":2,"cmd":"focus"})"
                                 "\n"));
    EXPECT_EQ(nextLine(*hark)["id"], 1);
    EXPECT_EQ(nextLine(*hark)["id"], 2);
    EXPECT_FALSE(connectedToAnXServer(hark->pid()));
    hark->closeStdin();
    EXPECT_EQ(hark->waitExit(10s), 0);
}

// A host may hand the process more than its standard streams (Node's extra
// stdio, Python's pass_fds); a host reading such a pipe to its end must not
// wait for the keeper (sway, KWin), which holds nothing of the host's and
// works at "/". mutter keeps a copy itself: no keeper there.
TEST_F(WaylandSession, TheKeeperHoldsNoDescriptorTheHostPassed) {
    const std::string mark = "HARK_TEST_KEEPER_MARK=passed-pipe-" + std::to_string(getpid());
    const testing::KeepersEndedAtScopeExit endKeepers(mark);
    testing::PassedPipe passed;
    environment.push_back(mark);
    ChildProcess hark({HARK_BINARY}, environment, {passed.childEnd()});
    passed.closeChildEnd();
    ASSERT_EQ(nextLine(hark)["type"], "ready");
    ASSERT_TRUE(hark.writeStdin(R"({"id":1,"cmd":"copy","text":"kept with a pipe passed"})"
                                "\n"));
    const json reply = nextLine(hark);
    ASSERT_EQ(reply["ok"], true) << reply.dump();
    hark.closeStdin();
    EXPECT_EQ(hark.waitExit(15s), 0);
    const std::vector<pid_t> keepers = testing::clipboardKeepersWithEnvironment(mark);
    ASSERT_EQ(keepers.size(), desktop.session() == "mutter" ? 0u : 1u);
    EXPECT_TRUE(passed.endsWithin(10s)) << "the host's pipe is still held";
    if (keepers.empty()) return;
    EXPECT_EQ(testing::clipboardKeepersWithEnvironment(mark), keepers) << "the keeper is still running";
    EXPECT_EQ(testing::workingDirectory(keepers[0]), "/");
    EXPECT_TRUE(testing::endProcess(keepers[0], 10s));
}

TEST_F(WaylandSession, ACompositorNotThereMeansX11) {
    for (std::string& entry : environment) {
        if (entry.starts_with("WAYLAND_DISPLAY=")) entry = "WAYLAND_DISPLAY=no-compositor-here";
    }
    auto hark = start();
    const json ready = nextLine(*hark);
    ASSERT_EQ(ready["type"], "ready") << ready.dump();
    // Xwayland offers XInput 2.2: the X11 key watch is there.
    EXPECT_EQ(ready["inputMonitoring"], true);
    EXPECT_TRUE(connectedToAnXServer(hark->pid()));
    hark->closeStdin();
    EXPECT_EQ(hark->waitExit(10s), 0);
}

}  // namespace
}  // namespace hark
