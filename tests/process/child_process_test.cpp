// The harness the process tests drive `hark` with: it must pass bytes and
// lines exactly, never deadlock on a chatty child, and never leak one.

#include "support/child_process.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

namespace hark::testing {
namespace {

using namespace std::chrono_literals;

// The scripts find head, tr, cat and sleep through this PATH; nothing of the test's own
// environment is in it.
const std::vector<std::string> kPlainEnvironment = {"PATH=/usr/bin:/bin"};

ChildProcess shell(const std::string& script) {
  return ChildProcess({"bash", "-c", script}, kPlainEnvironment);
}

TEST(ChildProcess, ReadsLinesOfTensOfMegabytesExactly) {
  // One line of 30,000,000 x's, a short line, then "tail" without a newline.
  ChildProcess child = shell("head -c 30000000 /dev/zero | tr '\\0' x; echo; echo second; printf tail");
  auto first = child.readLine(60s);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->size(), 30000000u);
  EXPECT_EQ(first->find_first_not_of('x'), std::string::npos);
  EXPECT_EQ(child.readLine(10s), "second");
  EXPECT_EQ(child.readLine(10s), std::nullopt) << "an unterminated last line is not a line";
  EXPECT_EQ(child.waitExit(10s), 0);
  // The failed readLine above must not consume the unfinished line: it is still here, without the
  // lines already read.
  EXPECT_EQ(child.readAllStdout(), "tail");
}

TEST(ChildProcess, PassesStdinThroughAndEndsItOnClose) {
  ChildProcess child({"cat"}, kPlainEnvironment);
  // "tw" has no newline yet, so it must wait and join the "o\n" of the next write to come out as
  // "two".
  ASSERT_TRUE(child.writeStdin("one\ntw"));
  EXPECT_EQ(child.readLine(10s), "one");
  ASSERT_TRUE(child.writeStdin("o\n"));
  EXPECT_EQ(child.readLine(10s), "two");
  child.closeStdin();
  EXPECT_EQ(child.readLine(10s), std::nullopt);
  EXPECT_EQ(child.waitExit(10s), 0);
}

TEST(ChildProcess, ChattyStderrDoesNotBlockTheChild) {
  // Far more than a pipe holds: the shell reaches "done" only if its stderr is drained while the
  // test waits in readLine.
  ChildProcess child = shell("head -c 10000000 /dev/zero >&2; echo done");
  EXPECT_EQ(child.readLine(30s), "done");
  EXPECT_EQ(child.waitExit(10s), 0);
  EXPECT_EQ(child.readAllStderr().size(), 10000000u);
}

TEST(ChildProcess, GetsExactlyTheGivenEnvironmentAndNoOtherDescriptor) {
  // Opened without O_CLOEXEC, so it would survive into the child unless the harness keeps it out.
  int inheritable = open("/dev/null", O_RDONLY);
  ASSERT_GE(inheritable, 0);
  // The final true keeps the status 0 when the descriptor is absent and the test before && fails.
  ChildProcess child({"bash", "-c", "env; test -e /proc/$$/fd/" + std::to_string(inheritable) + " && echo leaked; true"},
                     {"PATH=/usr/bin:/bin", "HARK_PROBE=1"});
  close(inheritable);
  ASSERT_EQ(child.waitExit(10s), 0);
  std::string out = child.readAllStdout();
  EXPECT_NE(out.find("HARK_PROBE=1\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("HARK_DESKTOP_DIR="), std::string::npos) << out;
  EXPECT_EQ(out.find("leaked"), std::string::npos) << "descriptor " << inheritable << " was inherited";
}

// What a browser's remote-debugging pipe needs: the given descriptors as 3
// and 4, in that order, and still nothing else.
TEST(ChildProcess, PassesTheGivenDescriptorsAsThreeFourAndNoOther) {
  int toChild[2];
  int fromChild[2];
  // O_CLOEXEC on all four ends, so the child has only the two passed on purpose.
  ASSERT_EQ(pipe2(toChild, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(fromChild, O_CLOEXEC), 0);
  ChildProcess child({"bash", "-c", "test -e /proc/$$/fd/5 && echo leaked; cat <&3 >&4"}, kPlainEnvironment,
                     {toChild[0], fromChild[1]});
  // While the test held its own copy of fromChild's write end, the read loop below would never see
  // the end of the output.
  close(toChild[0]);
  close(fromChild[1]);
  ASSERT_EQ(write(toChild[1], "through", 7), 7);
  // Ends cat's input, so that it exits and the read loop finishes.
  close(toChild[1]);
  std::string received;
  char buffer[64];
  for (ssize_t n; (n = read(fromChild[0], buffer, sizeof buffer)) > 0;) received.append(buffer, n);
  close(fromChild[0]);
  EXPECT_EQ(received, "through");
  ASSERT_EQ(child.waitExit(10s), 0);
  EXPECT_EQ(child.readAllStdout(), "");
}

TEST(ChildProcess, ReportsExitStatusAndKillingSignal) {
  ChildProcess exits = shell("exit 3");
  EXPECT_EQ(exits.waitExit(10s), 3);
  ChildProcess killed = shell("kill -TERM $$");
  EXPECT_EQ(killed.waitExit(10s), 128 + SIGTERM);
}

TEST(ChildProcess, WriteToAChildThatClosedStdinFailsWithoutSignal) {
  // Stdin is closed before "closed" is printed, so once that line is read the pipe has lost its
  // reader; the sleep keeps the child alive, so the write fails for the closed pipe and not for an
  // ended process.
  ChildProcess child = shell("exec 0<&-; echo closed; sleep 30");
  ASSERT_EQ(child.readLine(10s), "closed");
  EXPECT_FALSE(child.writeStdin("ignored\n"));
}

TEST(ChildProcess, DestructorKillsAndReapsARunningChild) {
  pid_t pid = 0;
  {
    ChildProcess child({"sleep", "30"}, kPlainEnvironment);
    pid = child.pid();
    // Nothing after 50 ms means still running, so the destructor at the end of this scope meets a
    // live child.
    EXPECT_EQ(child.waitExit(50ms), std::nullopt);
  }
  errno = 0;
  // Signal 0 is not delivered, only checked for a target. A killed but unreaped child would still
  // count as one, so ESRCH shows the reaping too.
  EXPECT_EQ(kill(pid, 0), -1) << "child " << pid << " still exists (running or not reaped)";
  EXPECT_EQ(errno, ESRCH);
}

TEST(ChildProcess, FailsToStartAMissingProgram) {
  EXPECT_THROW(ChildProcess({"/nonexistent/hark-no-such-program"}, kPlainEnvironment), std::system_error);
}

TEST(ChildProcess, AMissingToolIsNamedWithItsPackage) {
  try {
    // The directory does not exist, so this fails whether or not xclip is installed on the
    // machine.
    ChildProcess({"/nonexistent/xclip"}, kPlainEnvironment);
    ADD_FAILURE() << "started a program that does not exist";
  } catch (const std::system_error& error) {
    EXPECT_THAT(error.what(), ::testing::HasSubstr("not installed (Debian package xclip"));
  }
}

}  // namespace
}  // namespace hark::testing
