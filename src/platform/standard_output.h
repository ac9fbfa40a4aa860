#pragma once

#include <string_view>

namespace hark {

// Unbuffered writer of standard output. Every byte given has been handed to
// the pipe when write returns, or the write failed; failures are swallowed.
class StandardOutput {
public:
    virtual ~StandardOutput() = default;
    virtual void write(std::string_view bytes) = 0;
};

}  // namespace hark
