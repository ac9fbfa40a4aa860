#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/event_tap.h"

namespace hark {

// What one physical key stands for to the keyboard watcher.
struct KeyRole {
    std::int64_t code = 0;
    std::uint64_t flagBit = 0;
    bool modifier = false;
};

// The role of the key with XKB key name `xkbName` (such as "RALT") at X key
// code `keycode`. Right Alt and right Super are matched as physical keys,
// whatever their keysym in the layout; other keys count as modifiers when
// the layout makes them one.
KeyRole keyRoleFor(std::string_view xkbName, unsigned keycode, bool isModifierInLayout);

// Turns raw X key presses and releases into the watcher's events. Raw
// events carry no modifier state, so the held modifier keys are kept here.
class KeyTranslator {
public:
    static constexpr std::size_t kKeycodes = 256;

    void setRole(unsigned keycode, KeyRole role);

    // A key-down event for an ordinary key, a flags-changed event when a
    // modifier key goes down; nothing for a modifier that is already down.
    std::optional<TapEvent> press(unsigned keycode);

    // A flags-changed event when a held modifier key comes up; nothing else.
    std::optional<TapEvent> release(unsigned keycode);

private:
    std::uint64_t flags() const;

    std::array<KeyRole, kKeycodes> roles_{};
    std::bitset<kKeycodes> held_;
};

}  // namespace hark
