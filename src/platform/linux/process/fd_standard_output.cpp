#include "platform/linux/process/fd_standard_output.h"

#include <algorithm>
#include <cerrno>
#include <string>

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/linux/process/exit_signals.h"

namespace hark {

namespace {

// After POLLOUT, a pipe takes PIPE_BUF bytes without blocking: the size of a
// write where nothing better is known, so it never sleeps where an exit
// request could not reach it.
constexpr std::size_t kUnblockedWrite = PIPE_BUF;

}  // namespace

FdStandardOutput::~FdStandardOutput() {
    if (ownNonBlocking_ >= 0) ::close(ownNonBlocking_);
}

void FdStandardOutput::chooseWay() {
    wayKnown_ = true;
    struct stat info {};
    if (::fstat(fd_, &info) != 0) return;
    if (S_ISREG(info.st_mode)) {
        way_ = Way::whole;
    } else if (S_ISSOCK(info.st_mode)) {
        way_ = Way::socket;
    } else if (S_ISFIFO(info.st_mode)) {
        // A pipe opened anew through /proc is a description of our own: made
        // non-blocking, it leaves the host's flags alone, and a write takes
        // all the room there is at once instead of a page at a time.
        const std::string path = "/proc/self/fd/" + std::to_string(fd_);
        ownNonBlocking_ = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (ownNonBlocking_ >= 0) way_ = Way::nonBlockingPipe;
    }
}

ssize_t FdStandardOutput::writeOnce(std::string_view bytes) {
    switch (way_) {
        case Way::whole: return ::write(fd_, bytes.data(), bytes.size());
        case Way::nonBlockingPipe: return ::write(ownNonBlocking_, bytes.data(), bytes.size());
        case Way::socket: return ::send(fd_, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        case Way::chunks: break;
    }
    return ::write(fd_, bytes.data(), std::min(bytes.size(), kUnblockedWrite));
}

void FdStandardOutput::write(std::string_view bytes) {
    if (!wayKnown_) chooseWay();
    // Only a write that could block waits for room first; the others try
    // at once and wait only when told to.
    bool waitFirst = way_ == Way::chunks;
    while (!bytes.empty()) {
        // Once the process is asked to end, the rest is dropped: the host
        // may have stopped reading, and the exit must not wait for it.
        if (requestedExitSignal() != 0) return;
        if (waitFirst) {
            pollfd waits[2] = {{fd_, POLLOUT, 0}, {exitRequestFd(), POLLIN, 0}};
            if (::poll(waits, waits[1].fd >= 0 ? 2 : 1, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (waits[1].revents != 0) return;
        }
        const ssize_t written = writeOnce(bytes);
        if (written < 0) {
            // A full pipe, ours or made non-blocking by the host: wait.
            waitFirst = way_ == Way::chunks || errno == EAGAIN || errno == EWOULDBLOCK;
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
            return;  // the host went away: nothing to tell, nobody to tell it
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
        waitFirst = way_ == Way::chunks;
    }
}

}  // namespace hark
