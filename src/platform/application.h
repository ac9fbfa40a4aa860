#pragma once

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

    // Ends the process at once with `status`, without further cleanup.
    virtual void exitProcess(int status) = 0;
};

}  // namespace hark
