#include "platform/linux/process/fd_standard_output.h"

#include <sys/ioctl.h>

#include <atomic>
#include <csignal>
#include <string>
#include <thread>

#include <fcntl.h>
#include <gtest/gtest.h>

#include "platform/linux/process/exit_signals.h"
#include <unistd.h>

namespace hark {
namespace {

// A host may set O_NONBLOCK on the pipe and read late: every byte still
// arrives, in order, once the pipe drains.
TEST(FdStandardOutput, NonBlockingPipeWaitsUntilWritable) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK), 0);
    fcntl(fds[1], F_SETPIPE_SZ, 4096);

    std::string expected;
    for (int i = 0; i < 200; ++i) expected += std::to_string(i) + std::string(5000, 'x') + "\n";
    std::string received;
    std::thread reader([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // a host that reads late
        char buffer[1024];
        for (ssize_t got; (got = read(fds[0], buffer, sizeof buffer)) > 0;) received.append(buffer, static_cast<std::size_t>(got));
    });
    FdStandardOutput output(fds[1]);
    for (std::size_t at = 0; at < expected.size(); at += 5005) output.write(std::string_view(expected).substr(at, 5005));
    close(fds[1]);
    reader.join();
    close(fds[0]);
    EXPECT_EQ(received.size(), expected.size());
    EXPECT_TRUE(received == expected);
}

// A writer waiting on a full pipe gives up once the host closes its end.
TEST(FdStandardOutput, PipeClosedWhileWaitingDropsTheRest) {
    const auto previous = std::signal(SIGPIPE, SIG_IGN);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK), 0);
    fcntl(fds[1], F_SETPIPE_SZ, 4096);
    std::atomic<bool> returned{false};
    std::thread writer([&] {
        FdStandardOutput(fds[1]).write(std::string(1 << 20, 'x'));
        returned = true;
    });
    char buffer[100];
    ASSERT_EQ(read(fds[0], buffer, sizeof buffer), 100);  // the writer has started
    close(fds[0]);
    writer.join();
    EXPECT_TRUE(returned);
    close(fds[1]);
    std::signal(SIGPIPE, previous);
}

// A write waiting on a full blocking pipe (a host that stopped reading)
// gives up once a signal asks the process to end; nothing written after.
// In a child process, since the signal handling stays.
TEST(FdStandardOutputDeathTest, ExitRequestEndsAWaitingWrite) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            int fds[2];
            if (pipe(fds) != 0) _exit(10);
            installExitSignals();
            int exitStatus = 0;
            deliverExitSignalsTo([&exitStatus](int status) { exitStatus = status; });
            std::thread signaller([] {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                kill(getpid(), SIGTERM);
            });
            FdStandardOutput output(fds[1]);
            output.write(std::string(1 << 20, 'x'));  // the pipe holds 64 KB
            signaller.join();
            if (requestedExitSignal() != SIGTERM) _exit(11);
            output.write("more");
            int unread = 0;
            ioctl(fds[0], FIONREAD, &unread);
            _exit(unread <= 65536 ? 0 : 12);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace hark
