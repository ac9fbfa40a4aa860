#pragma once

namespace hark {

// The process's heap.
class Memory {
public:
    virtual ~Memory() = default;
    // Hands memory the process has freed back to the system, so that a
    // helper that once held a long recording does not keep its size.
    virtual void returnFreeMemory() = 0;
};

}  // namespace hark
