#pragma once

#include <functional>

#include "audio/recorder.h"
#include "host/command_table.h"
#include "platform/main_queue.h"
#include "platform/memory.h"

namespace hark {

// Appends "record-start" and "record-stop" to `table`. "record-start" calls
// `wakeAccessibility` (when given) before it starts the recorder. Once a
// "record-stop" reply has been written, `memory` gets the freed audio back
// to the system (a task queued behind the reply on `mainQueue`).
void addRecorderRows(CommandTable& table, Recorder& recorder, MainQueue& mainQueue, Memory& memory,
                     std::function<void()> wakeAccessibility);

}  // namespace hark
