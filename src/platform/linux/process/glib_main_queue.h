#pragma once

#include <deque>
#include <mutex>

#include "platform/main_queue.h"

namespace hark {

// A delay as GLib's timeouts take it (unsigned milliseconds): a negative one
// is no delay, one longer than about 49.7 days waits that long rather than
// wrapping round to a short one.
unsigned int glibTimeoutMs(std::chrono::milliseconds delay);

// The main queue on GLib's default main context. Submitted tasks wait in one
// list and run one per main-loop dispatch, so key events can fall between
// them; delayed tasks use GLib timeouts, which count on the monotonic clock.
class GlibMainQueue final : public MainQueue {
public:
    GlibMainQueue() = default;
    GlibMainQueue(const GlibMainQueue&) = delete;
    GlibMainQueue& operator=(const GlibMainQueue&) = delete;

    void async(Task task) override;
    void after(std::chrono::milliseconds delay, Task task) override;

private:
    static int runOne(void* self);

    std::mutex lock_;
    std::deque<Task> tasks_;
    bool scheduled_ = false;
};

}  // namespace hark
