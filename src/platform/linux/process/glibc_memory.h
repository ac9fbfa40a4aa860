#pragma once

#include "platform/memory.h"

namespace hark {

// glibc keeps freed memory in its arenas; malloc_trim gives it back.
class GlibcMemory final : public Memory {
public:
    void returnFreeMemory() override;
};

}  // namespace hark
