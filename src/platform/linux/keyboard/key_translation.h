#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/event_tap.h"

namespace hark {

// What one physical key stands for to the keyboard watcher.
struct KeyRole {
    std::int64_t code = 0;
    std::uint64_t flagBit = 0;
    bool modifier = false;
};

// An XKB key alias: `alias` is another name of the key named `real`.
struct KeyAlias {
    std::string alias;
    std::string real;
};

// The name under which the watcher knows the key whose XKB key name is
// `xkbName`: that name, or else an alias of it that names a watched
// modifier (a keycode set may call right Alt <I108> and give it the alias
// RALT).
std::string_view watchedKeyName(std::string_view xkbName, std::span<const KeyAlias> aliases);

// The role of the key with XKB key name `xkbName` (such as "RALT") at X key
// code `keycode`. Right Alt and right Super are matched as physical keys,
// whatever their keysym in the layout; other keys count as modifiers when
// the layout makes them one.
KeyRole keyRoleFor(std::string_view xkbName, unsigned keycode, bool isModifierInLayout);

// Turns raw key presses and releases into the watcher's events. Raw
// events carry no modifier state, so the held modifier keys are kept here,
// for each source device apart: a key is down while any keyboard holds it.
// Key codes are X key codes; an evdev key code is the X key code minus 8
// (the evdev keycode rules), so every evdev key has room here too.
class KeyTranslator {
public:
    static constexpr std::size_t kKeycodes = 0x300 + 8;

    void setRole(unsigned keycode, KeyRole role);

    // A key-down event for an ordinary key, a flags-changed event when a
    // modifier key goes down; nothing for a modifier that is already down,
    // on this keyboard or another.
    std::optional<TapEvent> press(int sourceDevice, unsigned keycode);

    // A flags-changed event when a modifier key comes up on the last
    // keyboard that held it; nothing else.
    std::optional<TapEvent> release(int sourceDevice, unsigned keycode);

    // Releases every key `sourceDevice` holds, as when it goes away: the
    // flags-changed events of the keys no other keyboard still holds.
    std::vector<TapEvent> releaseAll(int sourceDevice);

    // Whether `sourceDevice` holds the modifier key `keycode`.
    bool heldOn(int sourceDevice, unsigned keycode) const;

private:
    bool heldAnywhere(unsigned keycode) const;
    std::uint64_t flags() const;

    std::array<KeyRole, kKeycodes> roles_{};
    std::map<int, std::bitset<kKeycodes>> heldByDevice_;
};

}  // namespace hark
