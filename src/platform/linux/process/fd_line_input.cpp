#include "platform/linux/process/fd_line_input.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <poll.h>
#include <unistd.h>

namespace hark {

namespace {

constexpr std::size_t kChunk = 1 << 16;

// A buffer that grew past this for one long line is given back once the
// line has been taken, not kept for the rest of the process.
constexpr std::size_t kKeptCapacity = std::size_t{1} << 20;

// read(2) that waits for data when the descriptor is non-blocking (the host
// may have set O_NONBLOCK on the pipe it shares with us). Only 0 is the end
// of input; any other failure ends it too, as there is nothing left to read.
ssize_t readWaiting(int fd, char* into, std::size_t size) {
    for (;;) {
        const ssize_t got = ::read(fd, into, size);
        if (got >= 0) return got;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return got;
        pollfd readable{fd, POLLIN, 0};
        while (::poll(&readable, 1, -1) < 0 && errno == EINTR) {
        }
    }
}

}  // namespace

std::optional<std::string> FdLineInput::readLine() {
    for (;;) {
        const char* begin = buffer_.data() + start_ + scanned_;
        const std::size_t available = buffer_.size() - start_ - scanned_;
        if (const void* feed = std::memchr(begin, '\n', available)) {
            const std::size_t end = static_cast<const char*>(feed) - buffer_.data();
            return takeLine(end, 1);
        }
        scanned_ += available;
        if (ended_) {
            if (scanned_ == 0) return std::nullopt;
            return takeLine(buffer_.size(), 0);
        }

        if (start_ > 0 && start_ >= buffer_.size() / 2) {
            buffer_.erase(0, start_);
            start_ = 0;
        }
        const std::size_t size = buffer_.size();
        buffer_.resize(size + kChunk);
        const ssize_t got = readWaiting(fd_, buffer_.data() + size, kChunk);
        buffer_.resize(size + (got > 0 ? static_cast<std::size_t>(got) : 0));
        if (got <= 0) ended_ = true;
    }
}

std::string FdLineInput::takeLine(std::size_t end, std::size_t terminatorLength) {
    std::size_t lineEnd = end;
    if (terminatorLength == 1 && lineEnd > start_ && buffer_[lineEnd - 1] == '\r') --lineEnd;
    const std::size_t next = end + terminatorLength;
    scanned_ = 0;
    if (buffer_.capacity() > kKeptCapacity) {
        // A long line leaves with the buffer it grew in; only what follows
        // it stays, in a buffer of ordinary size.
        std::string rest(buffer_, std::min(next, buffer_.size()));
        buffer_.resize(lineEnd);
        buffer_.erase(0, start_);
        std::string line = std::move(buffer_);
        buffer_ = std::move(rest);
        start_ = 0;
        return line;
    }
    std::string line(buffer_, start_, lineEnd - start_);
    start_ = next;
    if (start_ == buffer_.size()) {
        buffer_.clear();
        start_ = 0;
    }
    return line;
}

}  // namespace hark
