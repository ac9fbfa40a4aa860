/*
 * Follows the push-to-talk key through the tap's events and reports changes on the message
 * channel. The held flag links the events: other keys are reported only while it is set.
 */
#include "hotkey/hotkey_watcher.h"

#include <string>

namespace hark {

const TapEvent& HotkeyWatcher::callback(const TapEvent& event) {
    switch (event.type) {
        case kEventTapDisabledByTimeout:
        case kEventTapDisabledByUserInput:
            // The pointer is null until startUp stores the tap, after this callback has been
            // registered.
            if (eventTap) eventTap->enable();
            break;
        case kEventKeyDown:
            if (hotkeyHeld_) emitKey("other");
            break;
        case kEventFlagsChanged: {
            if (hotkeyHeld_ && event.keyCode == rightCommandCode) {
                if (event.flags & rightCommandMask) emitKey("tidy");
                break;
            }
            if (event.keyCode != hotkeyCode) break;
            const bool down = (event.flags & rightOptionMask) != 0;
            // A flags event that leaves the state unchanged sends nothing, so "down" and "up"
            // alternate.
            if (down == hotkeyHeld_) break;
            hotkeyHeld_ = down;
            emitKey(down ? "down" : "up");
            break;
        }
        default:
            break;
    }
    return event;
}

void HotkeyWatcher::emitKey(const char* key) {
    channel_.emit({{"type", std::string("key")}, {"key", std::string(key)}});
}

}  // namespace hark
