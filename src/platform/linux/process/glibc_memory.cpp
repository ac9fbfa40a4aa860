/*
 * Drops shared owners on a worker thread, so a costly destruction need not run in the caller, then
 * trims the heap.
 */
#include "platform/linux/process/glibc_memory.h"

#include <malloc.h>

namespace hark {

GlibcMemory::~GlibcMemory() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        stopping_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
}

void GlibcMemory::release(std::shared_ptr<const void> owner) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        owners_.push_back(std::move(owner));
        if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    }
    wake_.notify_one();
}

void GlibcMemory::run() {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        wake_.wait(hold, [this] { return stopping_ || !owners_.empty(); });
        // Stopping alone does not end the loop: owners still queued are dropped first.
        if (owners_.empty()) return;
        std::vector<std::shared_ptr<const void>> dropped;
        dropped.swap(owners_);
        // Destructors and the trim run unlocked, so release does not wait for them.
        hold.unlock();
        dropped.clear();
        malloc_trim(0);
        hold.lock();
    }
}

}  // namespace hark
