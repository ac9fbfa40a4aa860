#pragma once

#include "platform/standard_output.h"

namespace hark {

// Writes straight to a file descriptor with write(2): no buffer in between.
// A full non-blocking pipe is waited on until writable; a closed one drops
// the rest.
class FdStandardOutput final : public StandardOutput {
public:
    explicit FdStandardOutput(int fd = 1) : fd_(fd) {}
    void write(std::string_view bytes) override;

private:
    int fd_;
};

}  // namespace hark
