#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace hark::testing {

// A child process with its stdin, stdout and stderr on pipes. A thread
// drains stdout and stderr into memory as they come, so a chatty child never
// blocks on a full pipe. The destructor kills the child (SIGKILL) and reaps
// it, so none outlives a test that fails midway.
class ChildProcess {
 public:
  // Starts argv[0] (searched in this process's PATH if it has no '/') with
  // the arguments argv and exactly `environment` ("NAME=VALUE" entries). It
  // gets no other descriptor of this process, and default signal dispositions.
  // Only one thread at a time may use the object.
  // `passed` descriptors become the child's 3, 4, ... in that order (this
  // process keeps its own copies). Throws std::system_error if it cannot be
  // started; for a program not installed, its message names the Debian
  // package that provides it.
  ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
               const std::vector<int>& passed = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }

  // Writes all of `data`, blocking while the pipe is full. False if the
  // child's end is closed (never a SIGPIPE) or stdin was closed here.
  bool writeStdin(std::string_view data);
  void closeStdin();

  // The next line of stdout without its '\n'. nullopt on timeout (what has
  // arrived of the line stays for the next call) or at end of output; an
  // unterminated last line is not a line: readAllStdout() returns it.
  std::optional<std::string> readLine(std::chrono::milliseconds timeout);

  // Everything not yet returned by readLine, once the child has closed its
  // stdout (or stderr): they block until then, so call them after it exits.
  std::string readAllStdout();
  std::string readAllStderr();

  // The exit status, or 128 + the signal number if a signal killed it;
  // nullopt if it is still running after `timeout`.
  std::optional<int> waitExit(std::chrono::milliseconds timeout);

  // Sends `signal` to the child if it has not been reaped yet.
  void sendSignal(int signal);

 private:
  struct Stream {
    int fd = -1;
    std::string data;
    std::size_t consumed = 0;
    std::size_t scanned = 0;
    bool ended = false;
  };

  void drain();
  std::string takeAll(Stream& stream);

  pid_t pid_ = -1;
  int pidFd_ = -1;
  std::optional<int> status_;
  int stdinFd_ = -1;
  int stopFd_ = -1;
  std::mutex mutex_;
  std::condition_variable changed_;
  Stream stdout_;
  Stream stderr_;
  std::thread drainer_;
};

}  // namespace hark::testing
