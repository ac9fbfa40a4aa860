#include "platform/linux/process/fd_standard_output.h"

#include <algorithm>
#include <cerrno>

#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/linux/process/exit_signals.h"

namespace hark {

namespace {

// After POLLOUT, a pipe takes PIPE_BUF bytes without blocking, so a write
// never sleeps where an exit request could not reach it.
constexpr std::size_t kUnblockedWrite = PIPE_BUF;

bool isRegularFile(int fd) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

void FdStandardOutput::write(std::string_view bytes) {
    if (!chunkKnown_) {
        chunk_ = isRegularFile(fd_) ? bytes.max_size() : kUnblockedWrite;
        chunkKnown_ = true;
    }
    while (!bytes.empty()) {
        // Once the process is asked to end, the rest is dropped: the host
        // may have stopped reading, and the exit must not wait for it.
        if (requestedExitSignal() != 0) return;
        pollfd waits[2] = {{fd_, POLLOUT, 0}, {exitRequestFd(), POLLIN, 0}};
        if (::poll(waits, waits[1].fd >= 0 ? 2 : 1, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (waits[1].revents != 0) return;
        const ssize_t written = ::write(fd_, bytes.data(), std::min(bytes.size(), chunk_));
        if (written < 0) {
            // A non-blocking pipe (the host's choice) filled again: wait.
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
            return;  // the host went away: nothing to tell, nobody to tell it
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

}  // namespace hark
