// The process a keeper runs in, seen from outside through /proc: a program
// that blocks (sleep) started the way a keeper is.
#include "platform/linux/clipboard/keeper_spawn.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace hark {
namespace {

std::string fileText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string linkTarget(const std::string& path) {
    std::error_code error;
    return std::filesystem::read_symlink(path, error).string();
}

// The hexadecimal signal set of a "Name:\t..." line of /proc/PID/status.
unsigned long long signalSet(const std::string& status, const std::string& name) {
    const std::size_t at = status.find("\n" + name + ":\t");
    if (at == std::string::npos) return ~0ull;
    return std::stoull(status.substr(at + name.size() + 3, 16), nullptr, 16);
}

// The session id, field 6 of /proc/PID/stat (the name in brackets may hold
// spaces: counted after its closing bracket).
long sessionOf(pid_t pid) {
    const std::string stat = fileText("/proc/" + std::to_string(pid) + "/stat");
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string state;
    long parent = 0, group = 0, session = 0;
    fields >> state >> parent >> group >> session;
    return session;
}

class DetachedProcess : public ::testing::Test {
protected:
    void SetUp() override {
        int ends[2];
        ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
        // High numbers: nothing the program opens for itself comes near them.
        for (int i : {0, 1}) {
            passedPipe_[i] = fcntl(ends[i], F_DUPFD_CLOEXEC, 200);
            close(ends[i]);
            ASSERT_GE(passedPipe_[i], 200);
        }
        // A descriptor without close-on-exec, as a host may hand one over.
        inherited_ = fcntl(passedPipe_[0], F_DUPFD, 100);
        ASSERT_GE(inherited_, 100);
        // An ignored and a blocked signal, as this process may have them.
        ignoredBefore_ = signal(SIGUSR1, SIG_IGN);
        sigset_t blocked;
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGUSR2);
        ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &blocked, &maskBefore_), 0);
    }

    void TearDown() override {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        pthread_sigmask(SIG_SETMASK, &maskBefore_, nullptr);
        signal(SIGUSR1, ignoredBefore_);
        for (int fd : {passedPipe_[0], passedPipe_[1], inherited_}) {
            if (fd >= 0) close(fd);
        }
    }

    std::string fdTarget(int fd) const { return linkTarget(proc() + "/fd/" + std::to_string(fd)); }
    std::string proc() const { return "/proc/" + std::to_string(pid_); }

    int passedPipe_[2] = {-1, -1};
    int inherited_ = -1;
    sighandler_t ignoredBefore_ = SIG_DFL;
    sigset_t maskBefore_{};
    pid_t pid_ = 0;
};

TEST_F(DetachedProcess, HoldsOnlyWhatItIsGivenInASessionOfItsOwnAtTheRoot) {
    ASSERT_TRUE(std::filesystem::exists("/bin/sleep")) << "sleep (coreutils) is missing";
    const std::optional<pid_t> pid = spawnDetached("/bin/sleep", {"sleep", "infinity"}, {passedPipe_[1]});
    ASSERT_TRUE(pid);
    pid_ = *pid;
    // posix_spawn returns once the program runs: what follows was set before.
    EXPECT_EQ(linkTarget(proc() + "/exe"), std::filesystem::canonical("/bin/sleep").string());
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) EXPECT_EQ(fdTarget(fd), "/dev/null") << fd;
    EXPECT_EQ(fdTarget(kKeeperSnapshotFd), linkTarget("/proc/self/fd/" + std::to_string(passedPipe_[1])));
    EXPECT_NE(fdTarget(kKeeperSnapshotFd), "");
    EXPECT_EQ(fdTarget(inherited_), "");
    EXPECT_EQ(fdTarget(passedPipe_[1]), "");
    EXPECT_EQ(linkTarget(proc() + "/cwd"), "/");
    EXPECT_EQ(sessionOf(pid_), pid_);
    const std::string status = fileText(proc() + "/status");
    EXPECT_EQ(signalSet(status, "SigIgn") & (1ull << (SIGUSR1 - 1)), 0u) << status;
    EXPECT_EQ(signalSet(status, "SigBlk") & (1ull << (SIGUSR2 - 1)), 0u) << status;
}

TEST_F(DetachedProcess, AProgramThatCannotStartIsNoProcess) {
    EXPECT_FALSE(spawnDetached("/nonexistent/hark-keeper", {"hark"}, {passedPipe_[1]}));
}

}  // namespace
}  // namespace hark
