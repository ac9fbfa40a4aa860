#pragma once

namespace hark {

// The one way the process ends when the X display goes away, whichever
// connection notices it: at once, with kDisplayLostStatus (see
// quiet_logging.h) and no word. Safe from any thread.
[[noreturn]] void endForLostDisplay();

// Watches an X connection's socket on a thread of its own and ends the
// process (endForLostDisplay) as soon as the server hangs up, whatever the
// main thread is doing: a focus probe's calls, a write to a host that
// stopped reading. Only for a connection that stays open for the process's
// life, since the descriptor is polled until the end.
void endWhenDisplayHangsUp(int connectionFd);

}  // namespace hark
