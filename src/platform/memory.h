#pragma once

#include <memory>

namespace hark {

// The process's heap.
class Memory {
public:
    virtual ~Memory() = default;
    // Drops `owner` (the last holder of large buffers: a long recording, a
    // large command) and then hands the freed memory back to the system, so
    // that a helper that once held them does not keep their size. Both happen
    // away from the calling thread, so nothing waiting on it (a key event)
    // waits behind the unmapping.
    virtual void release(std::shared_ptr<const void> owner) = 0;
};

}  // namespace hark
