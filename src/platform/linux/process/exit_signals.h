#pragma once

#include <chrono>
#include <functional>

namespace hark {

// SIGTERM, SIGINT and SIGHUP end the process with status 128 + the signal's
// number, whatever it is doing.
//
// installExitSignals() goes first in main, before anything that can block.
// Until the main loop takes the signals over, the handler ends the process
// at once. From deliverExitSignalsTo() on, the handler records the first
// signal, starts the exit's bound (boundExit) and wakes the loop, which runs
// the exit work; a write to standard output that waits on the host gives up
// (exitRequestFd()), so a host that stopped reading cannot hold the exit
// back. A second signal ends the process at once, with 128 + its number.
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

// The longest an exit may take, from its start to the end of the process.
inline constexpr std::chrono::milliseconds kExitLimit{12000};

// Ends the process with `status` once `limit` has passed, from a timer of the
// kernel's: whatever the process's threads are doing then, the main loop
// included. Only the first call counts, and its status stands. Safe in a
// signal handler; does nothing before installExitSignals().
void boundExit(int status, std::chrono::milliseconds limit = kExitLimit);

}  // namespace hark
