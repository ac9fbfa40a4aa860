#pragma once

#include <chrono>
#include <functional>

namespace hark {

// The main thread's work queue. Tasks run on the main thread one at a time,
// in submission order, and never overlap key handling or each other.
class MainQueue {
public:
    using Task = std::function<void()>;
    virtual ~MainQueue() = default;

    // Safe to call from any thread.
    virtual void async(Task task) = 0;

    // Runs the task once `delay` has passed on the monotonic clock.
    virtual void after(std::chrono::milliseconds delay, Task task) = 0;
};

}  // namespace hark
