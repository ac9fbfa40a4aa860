#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/memory.h"

namespace hark {

// Frees what it is given on a thread of its own (started with the first
// release), then calls malloc_trim: glibc keeps freed memory in its arenas
// otherwise.
class GlibcMemory final : public Memory {
public:
    GlibcMemory() = default;
    ~GlibcMemory() override;
    GlibcMemory(const GlibcMemory&) = delete;
    GlibcMemory& operator=(const GlibcMemory&) = delete;

    void release(std::shared_ptr<const void> owner) override;

private:
    void run();

    std::mutex lock_;
    std::condition_variable wake_;
    std::vector<std::shared_ptr<const void>> owners_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace hark
