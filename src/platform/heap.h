#pragma once

namespace hark {

// Hands the heap's free memory back to the system where the C library can
// (glibc keeps freed memory of large transient buffers otherwise); a no-op
// elsewhere.
void releaseFreeHeap();

}  // namespace hark
