#pragma once

#include <functional>

namespace hark {

// SIGTERM, SIGINT and SIGHUP end the process with status 128 + the signal's
// number, whatever it is doing.
//
// installExitSignals() goes first in main, before anything that can block.
// Until the main loop takes the signals over, the handler ends the process
// at once. From deliverExitSignalsTo() on, the handler only records the
// first signal and wakes the loop, which runs the exit work; a write to
// standard output that waits on the host gives up (exitRequestFd()), so a
// host that stopped reading cannot hold the exit back.
void installExitSignals();

// From now on a signal runs `exit(128 + N)` on the main loop (the default
// GLib context), which must run soon after this call. Main thread only.
void deliverExitSignalsTo(std::function<void(int status)> exit);

// The number of the signal that asked the process to end; 0 while none has.
int requestedExitSignal();

// A descriptor that turns readable once a signal asked the process to end,
// for poll(2) beside a descriptor the process waits on; -1 before
// installExitSignals().
int exitRequestFd();

}  // namespace hark
