#pragma once

#include <sys/types.h>

#include <cstddef>

#include "platform/standard_output.h"

namespace hark {

// Writes straight to a file descriptor with write(2): no buffer in between.
// A full pipe (blocking or not) is waited on in poll(2) until writable; a
// closed one drops the rest, and so does a signal that asks the process to
// end (see exit_signals.h) while the write waits. No write ever sleeps
// inside the kernel: a pipe is written through a non-blocking description of
// its own (held open for the object's life), a socket with MSG_DONTWAIT,
// anything else (a terminal) a page at
// a time after poll said it has room; a regular file in one write.
class FdStandardOutput final : public StandardOutput {
public:
    explicit FdStandardOutput(int fd = 1) : fd_(fd) {}
    ~FdStandardOutput() override;
    FdStandardOutput(const FdStandardOutput&) = delete;
    FdStandardOutput& operator=(const FdStandardOutput&) = delete;
    void write(std::string_view bytes) override;

private:
    enum class Way { chunks, whole, nonBlockingPipe, socket };
    void chooseWay();
    ssize_t writeOnce(std::string_view bytes);

    int fd_;
    bool wayKnown_ = false;
    Way way_ = Way::chunks;
    int ownNonBlocking_ = -1;
};

}  // namespace hark
