#include "platform/linux/process/fd_line_input.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace hark {

namespace {
constexpr std::size_t kChunk = 1 << 16;
}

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
        ssize_t got;
        do {
            got = ::read(fd_, buffer_.data() + size, kChunk);
        } while (got < 0 && errno == EINTR);
        buffer_.resize(size + (got > 0 ? static_cast<std::size_t>(got) : 0));
        if (got <= 0) ended_ = true;
    }
}

std::string FdLineInput::takeLine(std::size_t end, std::size_t terminatorLength) {
    std::size_t lineEnd = end;
    if (terminatorLength == 1 && lineEnd > start_ && buffer_[lineEnd - 1] == '\r') --lineEnd;
    std::string line(buffer_, start_, lineEnd - start_);
    start_ = end + terminatorLength;
    scanned_ = 0;
    if (start_ == buffer_.size()) {
        buffer_.clear();
        start_ = 0;
    }
    return line;
}

}  // namespace hark
