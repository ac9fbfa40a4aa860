#pragma once

#include <functional>

#include "audio/recorder.h"
#include "host/command_table.h"
#include "platform/main_queue.h"
#include "platform/memory.h"

namespace hark {

// Appends "record-start" and "record-stop" to `table`. "record-start" calls
// `wakeAccessibility` (when given) before it starts the recorder.
// "record-stop" streams the audio into its reply; once the reply has been
// written, `memory` frees the audio and gives it back to the system on a
// thread of its own (a task queued behind the reply on `mainQueue`).
void addRecorderRows(CommandTable& table, Recorder& recorder, MainQueue& mainQueue, Memory& memory,
                     std::function<void()> wakeAccessibility);

}  // namespace hark
