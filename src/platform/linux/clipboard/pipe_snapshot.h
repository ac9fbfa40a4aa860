#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "platform/pasteboard.h"

namespace hark {

// Bounds of one snapshot: a type whose owner sends nothing for `quiet` is
// left out, the whole read ends after `whole`, a type over `typeBytes` is
// left out, and the snapshot keeps at most `totalBytes`.
struct SnapshotLimits {
    std::chrono::milliseconds quiet{500};
    std::chrono::milliseconds whole{5000};
    std::size_t typeBytes = std::size_t{256} << 20;
    std::size_t totalBytes = std::size_t{512} << 20;
};

// One type being read: the read end of the pipe its owner writes to.
struct PipeRead {
    std::string type;
    int fd = -1;
};

// Reads every pipe at once until each ends or reaches a limit, and closes
// them: a slow owner costs about one quiet limit, and a late reply is never
// read as another type's. Types in the order given, each with its bytes or
// nothing. Leaves the pipes' read ends non-blocking.
PasteboardItem readPipes(std::vector<PipeRead> reads, const SnapshotLimits& limits);

}  // namespace hark
