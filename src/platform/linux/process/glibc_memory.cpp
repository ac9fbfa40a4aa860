#include "platform/linux/process/glibc_memory.h"

#include <malloc.h>

namespace hark {

void GlibcMemory::returnFreeMemory() { malloc_trim(0); }

}  // namespace hark
