#pragma once

#include <functional>
#include <string>

#include "platform/line_input.h"
#include "platform/main_queue.h"

namespace hark {

// Starts the detached input reader thread: it submits every line of `input`
// to `mainQueue` as a call of `onLine`, then `onEnd` behind the last one. It
// neither parses nor inspects the lines and touches no shared state.
void startInputReader(LineInput& input, MainQueue& mainQueue,
                      std::function<void(const std::string& line)> onLine,
                      std::function<void()> onEnd);

}  // namespace hark
