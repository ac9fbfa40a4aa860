// The process's ends that must not depend on the host: a signal during
// start-up, a signal or the display's loss while a host that stopped reading
// leaves a reply unwritten, and the display lost in the middle of a focus
// probe. Each gives its status (128 + N, or 4) within a liveness deadline.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/desktop_env.h"
#include "support/private_x_server.h"

namespace hark {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// `hark` with both pipes held by the test and never read unless asked: the
// host that hung. Its raw wait status tells an exit(143) from a death by
// SIGTERM.
class UnreadHark {
public:
    explicit UnreadHark(const std::vector<std::string>& environment) {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &all);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        std::vector<char*> argv{const_cast<char*>(HARK_BINARY), nullptr};
        std::vector<char*> env;
        for (const std::string& entry : environment) env.push_back(const_cast<char*>(entry.c_str()));
        env.push_back(nullptr);
        const int error = ::posix_spawn(&pid_, HARK_BINARY, &actions, &attributes, argv.data(), env.data());
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        ::close(in[0]);
        ::close(out[1]);
        stdin_ = in[1];
        stdout_ = out[0];
        if (error != 0) throw std::runtime_error("cannot start hark");
    }
    ~UnreadHark() {
        if (!status_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(stdin_);
        ::close(stdout_);
    }

    pid_t pid() const { return pid_; }
    void signal(int number) { ::kill(pid_, number); }
    // To its main thread alone: two signals sent so are handled in the
    // order sent, unless both wait at once (then the lower number first).
    void signalMainThread(int number) { ::syscall(SYS_tgkill, pid_, pid_, number); }

    // Writes to its standard input without blocking; false if it would block.
    bool send(const std::string& text) {
        return ::write(stdin_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }

    // Bytes waiting unread in its standard output pipe.
    int unread() const {
        int bytes = 0;
        ::ioctl(stdout_, FIONREAD, &bytes);
        return bytes;
    }

    // The lines of its standard output read so far, after reading what the
    // pipe holds now (never waiting for more).
    long linesRead() {
        char buffer[4096];
        for (int left = unread(); left > 0;) {
            const ssize_t got = ::read(stdout_, buffer, std::min<std::size_t>(sizeof buffer, left));
            if (got <= 0) break;
            output_.append(buffer, static_cast<std::size_t>(got));
            left -= static_cast<int>(got);
        }
        return std::count(output_.begin(), output_.end(), '\n');
    }

    // Whether `done` came true before `limit`.
    static bool within(std::chrono::milliseconds limit, const std::function<bool()>& done) {
        for (const auto end = Clock::now() + limit; Clock::now() < end; std::this_thread::sleep_for(2ms)) {
            if (done()) return true;
        }
        return done();
    }

    // The raw wait status once it ended, nothing if it still runs after `limit`.
    std::optional<int> waitStatus(std::chrono::milliseconds limit) {
        within(limit, [this] {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
            return status_.has_value();
        });
        return status_;
    }

    // Whether it catches `number` yet (/proc/PID/status, SigCgt): the first
    // thing it does. Before that it has not run an instruction of its own,
    // and a signal takes the default action whatever the program.
    bool catches(int number) const {
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.starts_with("SigCgt:")) return (std::stoull(line.substr(7), nullptr, 16) >> (number - 1)) & 1u;
        }
        return false;
    }

private:
    pid_t pid_ = -1;
    int stdin_ = -1;
    int stdout_ = -1;
    std::string output_;
    std::optional<int> status_;
};

void expectExitStatus(std::optional<int> status, int expected, const std::string& what) {
    ASSERT_TRUE(status) << what << ": still running";
    ASSERT_TRUE(WIFEXITED(*status)) << what << ": killed by signal " << WTERMSIG(*status);
    EXPECT_EQ(WEXITSTATUS(*status), expected) << what;
}

// Enough unknown commands that their replies overflow a 64 KB pipe while the
// commands themselves fit in the other one.
std::string manyCommands() {
    std::string commands;
    for (int id = 0; id < 3000; ++id) commands += "{\"id\":" + std::to_string(id) + ",\"cmd\":\"x\"}\n";
    return commands;
}

class ExitPaths : public ::testing::Test {
protected:
    std::vector<std::string> environment = testing::childEnvironment(testing::requireDesktop());

    // Starts the process on `display` and lets its standard output fill up.
    std::unique_ptr<UnreadHark> startHungHost() {
        auto hark = std::make_unique<UnreadHark>(environment);
        EXPECT_TRUE(hark->send(manyCommands()));
        // Full: less than two pages of the pipe's 64 KB left.
        const bool full = UnreadHark::within(20s, [&] { return hark->unread() > 65536 - 8192; });
        EXPECT_TRUE(full) << "the host's pipe never filled: " << hark->unread();
        return hark;
    }
};

// A signal at any moment of start-up, "ready" included, gives 128 + N: the
// handler is in place before the desktop's libraries load, and the process
// library takes it over without a gap.
TEST_F(ExitPaths, SignalDuringStartUpGivesItsStatus) {
    struct Case {
        int signal;
        std::chrono::microseconds after;
    };
    const std::vector<Case> cases = {{SIGTERM, 0us},     {SIGTERM, 1000us},  {SIGTERM, 5000us},
                                     {SIGTERM, 20000us}, {SIGTERM, 60000us}, {SIGTERM, 150000us},
                                     {SIGINT, 0us},      {SIGHUP, 20000us},  {SIGTERM, 400000us}};
    for (const Case& c : cases) {
        const std::string what = strsignal(c.signal) + (" after " + std::to_string(c.after.count()) + " us");
        UnreadHark hark(environment);
        ASSERT_TRUE(UnreadHark::within(10s, [&] { return hark.catches(c.signal); })) << what;
        std::this_thread::sleep_for(c.after);
        hark.signal(c.signal);
        expectExitStatus(hark.waitStatus(10s), 128 + c.signal, what);
    }
}

// Right at the "ready" line: the moment the host first hears of it.
TEST_F(ExitPaths, SignalAtReadyGivesItsStatus) {
    for (int run = 0; run < 3; ++run) {
        UnreadHark hark(environment);
        ASSERT_TRUE(UnreadHark::within(10s, [&] { return hark.unread() > 0; }));
        hark.signal(SIGTERM);
        expectExitStatus(hark.waitStatus(10s), 143, "SIGTERM at ready, run " + std::to_string(run));
    }
}

// A host that stopped reading holds a reply half written; SIGTERM still ends
// the process with 143 (the rest of the output is dropped).
TEST_F(ExitPaths, SignalEndsAProcessWhoseHostStoppedReading) {
    for (const int signal : {SIGTERM, SIGINT}) {
        auto hark = startHungHost();
        hark->signal(signal);
        expectExitStatus(hark->waitStatus(5s), 128 + signal, strsignal(signal));
    }
}

// A second signal does not wait for the exit the first one began (here
// the paste that is out, which nothing takes for its 4 s): the process ends
// at once, with the second signal's status. SIGINT goes first, so that it
// is handled first however the two arrive.
TEST_F(ExitPaths, ASecondSignalEndsTheExitAtOnce) {
    UnreadHark hark(environment);
    ASSERT_TRUE(UnreadHark::within(10s, [&] { return hark.linesRead() == 1; })) << "no ready line";
    ASSERT_TRUE(hark.send("{\"id\":1,\"cmd\":\"paste\",\"text\":\"words\"}\n"));
    ASSERT_TRUE(UnreadHark::within(10s, [&] { return hark.linesRead() == 2; })) << "the paste was not answered";
    hark.signalMainThread(SIGINT);
    hark.signalMainThread(SIGTERM);
    expectExitStatus(hark.waitStatus(10s), 128 + SIGTERM, "SIGINT, then SIGTERM during the exit");
}

// The X server killed while a reply waits for a host that stopped reading:
// status 4.
TEST_F(ExitPaths, DisplayLossEndsAProcessWhoseHostStoppedReading) {
    testing::PrivateXServer server({"Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-noreset", "-screen", "0",
                                    "640x480x24"},
                                   environment);
    std::erase_if(environment, [](const std::string& entry) { return entry.starts_with("DISPLAY="); });
    environment.push_back("DISPLAY=" + server.display());
    auto hark = startHungHost();
    server.kill();
    expectExitStatus(hark->waitStatus(5s), 4, "X server killed");
}

// The X server killed while a probe waits on a stopped application: the
// probe's own calls fail, and the process ends with status 4 instead of
// answering.
TEST_F(ExitPaths, DisplayLossDuringAProbeOfAStoppedApplication) {
    testing::PrivateXServer server({"Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-noreset", "-screen", "0",
                                    "640x480x24"},
                                   environment);
    std::erase_if(environment, [](const std::string& entry) { return entry.starts_with("DISPLAY="); });
    environment.push_back("DISPLAY=" + server.display());
    testing::ChildProcess windowManager({"openbox", "--sm-disable"}, environment);
    testing::ChildProcess app({"/usr/bin/python3", HARK_SOURCE_DIR "/tests/support/gtk_focus_target.py"}, environment);
    ASSERT_EQ(app.readLine(20s), "ready") << app.readAllStderr();
    testing::ChildProcess hark({HARK_BINARY, "--quiet"}, environment);
    ASSERT_TRUE(hark.readLine(10s));
    app.sendSignal(SIGSTOP);

    // Probes one after another; the server goes while one waits.
    std::string commands;
    for (int id = 0; id < 40; ++id) commands += "{\"id\":" + std::to_string(id) + ",\"cmd\":\"focus\"}\n";
    ASSERT_TRUE(hark.writeStdin(commands));
    ASSERT_TRUE(hark.readLine(10s)) << "no probe answered";
    std::this_thread::sleep_for(100ms);
    server.kill();
    EXPECT_EQ(hark.waitExit(5s), 4);
    EXPECT_EQ(hark.readAllStderr(), "");
    app.sendSignal(SIGKILL);
}

}  // namespace
}  // namespace hark
