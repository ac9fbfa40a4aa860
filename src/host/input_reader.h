#pragma once

#include <cstddef>
#include <functional>

#include "host/command_line.h"
#include "platform/line_input.h"
#include "platform/main_queue.h"
#include "platform/memory.h"

namespace hark {

// How much decoded input may wait for the main thread before the reader
// stops reading; a host that floods without reading replies then meets its
// own pipe's back-pressure instead of this process growing.
struct InputLimits {
    std::size_t bytes = std::size_t{64} << 20;  // counted as the lines' length
    std::size_t commands = 10'000;
};

// Starts the detached input reader thread. It decodes every line of `input`
// on its own thread (a 100 MB line never holds up key events), drops the
// malformed ones, and submits each command to `mainQueue` as a call of
// `onCommand`, in order, then `onEnd` behind the last one. A command of
// 1 MB or more is handed to `memory` once handled, to be freed off the main
// thread and its memory given back to the system.
void startInputReader(LineInput& input, MainQueue& mainQueue, Memory& memory,
                      std::function<void(const Command&)> onCommand, std::function<void()> onEnd,
                      InputLimits limits = {});

}  // namespace hark
