#pragma once

#include <chrono>
#include <map>
#include <utility>

#include "platform/main_queue.h"

namespace hark::testing {

// A main queue on a clock that moves only when the test advances it. One
// thread only.
class FakeClockQueue final : public MainQueue {
public:
    void async(Task task) override { after(std::chrono::milliseconds(0), std::move(task)); }
    void after(std::chrono::milliseconds delay, Task task) override {
        tasks_.emplace(std::make_pair(now_ + delay, sequence_++), std::move(task));
    }

    // Moves the clock forward, running each task as it falls due, in order.
    void advance(std::chrono::milliseconds by) {
        const std::chrono::milliseconds end = now_ + by;
        while (!tasks_.empty() && tasks_.begin()->first.first <= end) {
            auto node = tasks_.extract(tasks_.begin());
            now_ = node.key().first;
            node.mapped()();
        }
        now_ = end;
    }
    std::size_t pending() const { return tasks_.size(); }

private:
    std::chrono::milliseconds now_{0};
    long sequence_ = 0;
    std::map<std::pair<std::chrono::milliseconds, long>, Task> tasks_;
};

}  // namespace hark::testing
