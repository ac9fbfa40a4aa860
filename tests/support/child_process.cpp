/*
 * Runs a program with its three standard streams on pipes. The constructor spawns it and starts a
 * thread that moves its output into two buffers, which the reading methods consume under one
 * mutex, woken by a condition variable. The exit status is collected once and remembered; from
 * then on the pid is neither waited for nor signalled. Teardown goes in order: reap the child,
 * wake and join the thread, then close the descriptors that thread was using.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "support/tool_packages.h"

namespace hark::testing {
namespace {

constexpr std::size_t kReadChunk = 1 << 20;
constexpr std::size_t kCompactAbove = 1 << 20;

[[noreturn]] void throwErrno(int error, const std::string& what) {
  throw std::system_error(error, std::generic_category(), what);
}

// The pointers borrow from `strings`, which must outlive them; the null at the end is the
// terminator exec expects.
std::vector<char*> cStrings(const std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (const std::string& s : strings) pointers.push_back(const_cast<char*>(s.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

// Resetting to -1 makes a second close harmless, so owners may close early and again on
// destruction.
void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Owns the pipes until the child has them.
struct Pipes {
  int in[2] = {-1, -1};
  int out[2] = {-1, -1};
  int err[2] = {-1, -1};
  Pipes() {
    // A constructor that throws gets no destructor call, so pipes already made are closed here,
    // after errno is saved from being overwritten by close.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
      int error = errno;
      closeAll();
      throwErrno(error, "pipe2");
    }
  }
  void closeAll() {
    for (int* pair : {in, out, err}) {
      closeFd(pair[0]);
      closeFd(pair[1]);
    }
  }
  ~Pipes() { closeAll(); }
};

pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
            Pipes& pipes, const std::vector<int>& passed) {
  if (argv.empty()) throw std::invalid_argument("ChildProcess: empty argv");
  std::vector<char*> args = cStrings(argv);
  std::vector<char*> env = cStrings(environment);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipes.in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, pipes.out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, pipes.err[1], STDERR_FILENO);
  // Copied above every target first, so that no dup2 overwrites a source
  // still to be passed.
  std::vector<int> copies;
  // With two passed descriptors this is 5: the targets are 3 and 4, and the copies land at 5 or
  // above.
  const int firstFree = STDERR_FILENO + 1 + static_cast<int>(passed.size());
  for (int fd : passed) {
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, firstFree);
    if (copy < 0) {
      const int error = errno;
      for (int made : copies) ::close(made);
      posix_spawn_file_actions_destroy(&actions);
      throwErrno(error, "fcntl(F_DUPFD_CLOEXEC)");
    }
    copies.push_back(copy);
  }
  for (std::size_t i = 0; i < copies.size(); ++i) {
    posix_spawn_file_actions_adddup2(&actions, copies[i], STDERR_FILENO + 1 + static_cast<int>(i));
  }
  // The actions run in order, so this comes after every dup2: it closes the copies and whatever
  // else the child would inherit above its last target.
  posix_spawn_file_actions_addclosefrom_np(&actions, firstFree);

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Blocked and ignored signals survive exec, so both are reset; otherwise the child would inherit
  // this thread's mask.
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = -1;
  // posix_spawnp returns its error number instead of setting errno.
  int error = ::posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  for (int copy : copies) ::close(copy);
  posix_spawnattr_destroy(&attributes);
  if (error == ENOENT) throwErrno(error, notInstalledMessage(argv[0]));
  if (error != 0) throwErrno(error, "cannot start " + argv[0]);
  return pid;
}

// A child killed by SIGKILL (9) gives 137, as a shell reports it.
int decodeStatus(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::vector<std::string>& environment, const std::vector<int>& passed) {
  // Destroyed when the constructor returns, which closes this process's copies of the child's
  // ends; while one stayed open, the output pipes would never reach end of file.
  Pipes pipes;
  stopFd_ = ::eventfd(0, EFD_CLOEXEC);
  if (stopFd_ < 0) throwErrno(errno, "eventfd");
  try {
    pid_ = spawn(argv, environment, pipes, passed);
  } catch (...) {
    closeFd(stopFd_);
    throw;
  }
  // glibc 2.36 declares pidfd_open without C linkage: call it directly.
  pidFd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
  // Taking an end out leaves -1 behind, so the destructor of `pipes` skips it.
  stdinFd_ = std::exchange(pipes.in[1], -1);
  stdout_.fd = std::exchange(pipes.out[0], -1);
  stderr_.fd = std::exchange(pipes.err[0], -1);
  drainer_ = std::thread([this] { drain(); });
}

ChildProcess::~ChildProcess() {
  // Once reaped, the pid may belong to another process, so it must not be signalled.
  if (!status_) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  // Wakes the drainer even when a grandchild still holds an output pipe open and no end of file
  // comes.
  std::uint64_t one = 1;
  [[maybe_unused]] auto written = ::write(stopFd_, &one, sizeof one);
  drainer_.join();
  for (int* fd : {&stdinFd_, &stdout_.fd, &stderr_.fd, &stopFd_, &pidFd_}) closeFd(*fd);
}

void ChildProcess::drain() {
  std::vector<char> buffer(kReadChunk);
  for (;;) {
    Stream* streams[2] = {&stdout_, &stderr_};
    pollfd fds[3] = {{stopFd_, POLLIN, 0}, {-1, POLLIN, 0}, {-1, POLLIN, 0}};
    {
      std::lock_guard lock(mutex_);
      if (stdout_.ended && stderr_.ended) return;
      // poll ignores negative descriptors, so an ended stream no longer wakes the loop.
      for (int i = 0; i < 2; ++i) fds[i + 1].fd = streams[i]->ended ? -1 : streams[i]->fd;
    }
    if (::poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[0].revents != 0) return;
    for (int i = 0; i < 2; ++i) {
      if (fds[i + 1].revents == 0) continue;
      // Read without the lock, so a reader can take buffered lines meanwhile.
      ssize_t n = ::read(fds[i + 1].fd, buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      std::lock_guard lock(mutex_);
      if (n > 0) {
        streams[i]->data.append(buffer.data(), static_cast<std::size_t>(n));
      } else {
        streams[i]->ended = true;
      }
      changed_.notify_all();
    }
  }
}

bool ChildProcess::writeStdin(std::string_view data) {
  if (stdinFd_ < 0) return false;
  sigset_t pipeSignal;
  sigset_t previous;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
  bool ok = true;
  while (!data.empty()) {
    ssize_t n = ::write(stdinFd_, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EPIPE) {
        // The failed write left a SIGPIPE pending on this thread; it is consumed here, or
        // restoring the mask would deliver it.
        timespec zero{};
        ::sigtimedwait(&pipeSignal, nullptr, &zero);
      }
      ok = false;
      break;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return ok;
}

void ChildProcess::closeStdin() { closeFd(stdinFd_); }

std::optional<std::string> ChildProcess::readLine(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  std::unique_lock lock(mutex_);
  Stream& s = stdout_;
  for (;;) {
    // With "ab\ncd" buffered, the first call returns "ab" and sets both offsets to 3; the next
    // finds no newline and moves only `scanned` to 5, so those bytes aren't searched again.
    const void* newline = std::memchr(s.data.data() + s.scanned, '\n', s.data.size() - s.scanned);
    if (newline != nullptr) {
      auto end = static_cast<std::size_t>(static_cast<const char*>(newline) - s.data.data());
      std::string line = s.data.substr(s.consumed, end - s.consumed);
      s.consumed = s.scanned = end + 1;
      // Drops returned text only when it outweighs what remains: with 2 MiB of 3 consumed, 1 MiB
      // is moved.
      if (s.consumed > kCompactAbove && s.consumed * 2 > s.data.size()) {
        s.data.erase(0, s.consumed);
        s.consumed = s.scanned = 0;
      }
      return line;
    }
    s.scanned = s.data.size();
    // Checked after the search, so a zero timeout still returns a line already buffered.
    if (s.ended || std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    changed_.wait_until(lock, deadline);
  }
}

std::string ChildProcess::takeAll(Stream& stream) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return stream.ended; });
  std::string rest = stream.data.substr(stream.consumed);
  stream.consumed = stream.scanned = stream.data.size();
  return rest;
}

std::string ChildProcess::readAllStdout() { return takeAll(stdout_); }
std::string ChildProcess::readAllStderr() { return takeAll(stderr_); }

std::optional<int> ChildProcess::waitExit(std::chrono::milliseconds timeout) {
  if (status_) return status_;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    pid_t reaped = ::waitpid(pid_, &status, WNOHANG);
    if (reaped == pid_) {
      status_ = decodeStatus(status);
      return status_;
    }
    if (reaped < 0 && errno != EINTR) throwErrno(errno, "waitpid");
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    // The pidfd becomes readable when the child exits; without one, the loop polls every
    // millisecond. The added 1 makes up for the truncated remainder, which avoids waking just
    // before the deadline.
    if (pidFd_ >= 0) {
      pollfd exited{pidFd_, POLLIN, 0};
      ::poll(&exited, 1, static_cast<int>(left.count()) + 1);
    } else {
      std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(1)));
    }
  }
}

void ChildProcess::sendSignal(int signal) {
  if (!status_) ::kill(pid_, signal);
}

}  // namespace hark::testing
