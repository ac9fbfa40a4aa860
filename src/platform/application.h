#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/event_tap.h"

namespace hark {

// The process's place in the desktop session: the event tap, the main loop
// and the way out.
class Application {
public:
    virtual ~Application() = default;

    // Creates the listen-only keyboard tap on the main loop, or nothing when
    // the session's keyboard cannot be watched. Events reach `callback` only
    // once run() has started.
    virtual std::unique_ptr<EventTap> createEventTap(TapCallback callback) = 0;

    // A background helper: no taskbar entry, no menu, no main window.
    virtual void becomeAccessory() = 0;

    // Serves the main loop for the rest of the process life.
    virtual void run() = 0;

    // What the exit does before the process ends: it starts on the main
    // thread when the exit begins and calls `done` once finished. While it
    // runs the main loop keeps serving (the clipboard, its own timers).
    using ExitWork = std::function<void(std::function<void()> done)>;
    virtual void setExitWork(ExitWork work) = 0;

    // Begins the exit with `status`: runs the exit work, bounded in time,
    // then ends the process without further cleanup. It happens once: the
    // first status wins and a call while the exit runs returns at once.
    virtual void exitProcess(int status) = 0;
};

}  // namespace hark
