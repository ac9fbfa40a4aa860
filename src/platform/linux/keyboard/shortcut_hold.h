#pragma once

#include <optional>

#include "platform/event_tap.h"

namespace hark {

// A global shortcut standing in for right Alt: its press and release become
// right Alt going down and up. Presses repeated while it is held (the
// desktop repeats a held shortcut) and releases without a press are
// dropped.
class ShortcutHold {
public:
    std::optional<TapEvent> pressed();
    std::optional<TapEvent> released();

private:
    bool held_ = false;
};

}  // namespace hark
