#pragma once

#include <cstddef>

#include "platform/standard_output.h"

namespace hark {

// Writes straight to a file descriptor with write(2): no buffer in between.
// A full pipe (blocking or not) is waited on in poll(2) until writable; a
// closed one drops the rest, and so does a signal that asks the process to
// end (see exit_signals.h) while the write waits.
class FdStandardOutput final : public StandardOutput {
public:
    explicit FdStandardOutput(int fd = 1) : fd_(fd) {}
    void write(std::string_view bytes) override;

private:
    int fd_;
    bool chunkKnown_ = false;
    std::size_t chunk_ = 0;
};

}  // namespace hark
