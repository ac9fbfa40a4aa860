/*
 * Turns shortcut calls into strictly alternating flags-changed events: going down carries the
 * key's flag bit, going up carries 0.
 */
#include "platform/linux/keyboard/shortcut_hold.h"

namespace hark {

std::optional<TapEvent> ShortcutHold::pressed() {
    if (held_) return std::nullopt;
    held_ = true;
    return TapEvent{kEventFlagsChanged, kRightAltKey.code, kRightAltKey.flagBit};
}

std::optional<TapEvent> ShortcutHold::released() {
    if (!held_) return std::nullopt;
    held_ = false;
    return TapEvent{kEventFlagsChanged, kRightAltKey.code, 0};
}

}  // namespace hark
