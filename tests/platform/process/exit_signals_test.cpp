// The exit's signals and its bound, each in a child process (death tests),
// since the signal handling stays for the process's life.
#include "platform/linux/process/exit_signals.h"

#include <signal.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

namespace hark {
namespace {

using namespace std::chrono_literals;

// Waits for ever, as a main thread stuck on a peer that never answers.
[[noreturn]] void waitForEver() {
    for (;;) pause();
}

TEST(ExitSignalsDeathTest, ASecondSignalEndsTheProcessAtOnceWithItsStatus) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            installExitSignals();
            deliverExitSignalsTo([](int) { _exit(10); });
            raise(SIGTERM);
            if (requestedExitSignal() != SIGTERM) _exit(11);
            raise(SIGINT);
            _exit(12);
        },
        ::testing::ExitedWithCode(128 + SIGINT), "");
}

// The main loop that would run the exit never runs: the first signal's
// bound still ends the process, with that signal's status.
TEST(ExitSignalsDeathTest, TheFirstSignalEndsTheProcessWithoutTheMainLoop) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            installExitSignals();
            deliverExitSignalsTo([](int) { _exit(10); });
            raise(SIGTERM);
            waitForEver();
        },
        ::testing::ExitedWithCode(128 + SIGTERM), "");
}

// Every thread waits; the bound ends the process with the status of its
// first start.
TEST(ExitSignalsDeathTest, TheBoundEndsTheProcessWithTheFirstStatus) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            installExitSignals();
            boundExit(7, 50ms);
            boundExit(9, 10ms);
            std::thread(waitForEver).detach();
            waitForEver();
        },
        ::testing::ExitedWithCode(7), "");
}

}  // namespace
}  // namespace hark
