#include "platform/linux/process/glibc_memory.h"

#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

namespace hark {
namespace {

// Tells, on being destroyed, which thread destroyed it.
struct Witness {
    explicit Witness(std::promise<std::thread::id>* promise) : freedOn(promise) {}
    Witness(const Witness&) = delete;
    std::promise<std::thread::id>* freedOn;
    ~Witness() { freedOn->set_value(std::this_thread::get_id()); }
};

// What is released is freed, and not on the releasing thread; release after
// release works, and destroying the memory joins its thread. Runs under
// ThreadSanitizer too.
TEST(GlibcMemoryConcurrency, ReleasedBuffersAreFreedOffTheCallingThread) {
    GlibcMemory memory;
    for (int round = 0; round < 3; ++round) {
        std::promise<std::thread::id> freedOn;
        std::future<std::thread::id> freed = freedOn.get_future();
        memory.release(std::make_shared<const Witness>(&freedOn));
        ASSERT_EQ(freed.wait_for(std::chrono::seconds(10)), std::future_status::ready) << round;
        EXPECT_NE(freed.get(), std::this_thread::get_id());
    }
}

}  // namespace
}  // namespace hark
