#pragma once

#include <cstdint>

#include "host/message_channel.h"
#include "platform/event_tap.h"

namespace hark {

// Virtual key codes and device-dependent flag bits of the keys the watcher
// knows: right Alt is the push-to-talk key, right Super asks to tidy.
inline constexpr std::int64_t hotkeyCode = kRightAltKey.code;
inline constexpr std::uint64_t rightOptionMask = kRightAltKey.flagBit;
inline constexpr std::int64_t rightCommandCode = kRightSuperKey.code;
inline constexpr std::uint64_t rightCommandMask = kRightSuperKey.flagBit;

// Turns the session's keyboard events into push-to-talk signals for the
// host: "down" and "up" for the push-to-talk key, and while it is held
// "other" for any key press and "tidy" for right Super. It only observes.
class HotkeyWatcher {
public:
    explicit HotkeyWatcher(MessageChannel& channel) : channel_(channel) {}

    // The tap to enable again when the system turns it off; none until set.
    EventTap* eventTap = nullptr;

    const TapEvent& callback(const TapEvent& event);

    bool hotkeyHeld() const { return hotkeyHeld_; }

private:
    void emitKey(const char* key);

    MessageChannel& channel_;
    bool hotkeyHeld_ = false;
};

}  // namespace hark
