#pragma once

#include <string>

#include "platform/line_input.h"

namespace hark {

// Reads lines from a file descriptor; lines of any length, any bytes. A
// non-blocking descriptor is waited on: only a read of 0 ends the input.
class FdLineInput final : public LineInput {
public:
    explicit FdLineInput(int fd = 0) : fd_(fd) {}
    std::optional<std::string> readLine() override;

private:
    std::string takeLine(std::size_t end, std::size_t terminatorLength);

    int fd_;
    std::string buffer_;
    std::size_t start_ = 0;    // first byte of the line being read
    std::size_t scanned_ = 0;  // bytes from start_ known to hold no line feed
    bool ended_ = false;
};

}  // namespace hark
