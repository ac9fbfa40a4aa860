#pragma once

#include <chrono>

namespace hark::testing {

// A pipe a host hands its child beside the standard streams (Node's extra
// stdio, Python's pass_fds): the child gets the write end (ChildProcess's
// `passed`), the host keeps the read end and waits for its end of file.
class PassedPipe {
public:
    // Throws std::system_error when no pipe can be made.
    PassedPipe();
    ~PassedPipe();
    PassedPipe(const PassedPipe&) = delete;
    PassedPipe& operator=(const PassedPipe&) = delete;

    int childEnd() const { return childEnd_; }
    // Drops this process's copy of the child's end, once the child has it.
    void closeChildEnd();
    // Whether the read end reached end of file, every holder of the write
    // end gone, within `limit`.
    bool endsWithin(std::chrono::milliseconds limit);

private:
    int hostEnd_ = -1;
    int childEnd_ = -1;
};

}  // namespace hark::testing
