#pragma once

#include "platform/linux/keyboard/key_translation.h"

namespace hark {

// The X key code of evdev key code `code` under the evdev keycode rules, so
// both layers give a physical key the same code.
constexpr unsigned translatorKeycode(unsigned evdevCode) { return evdevCode + 8; }

// Whether `code` is a key of a keyboard rather than a button of a mouse,
// touchpad, tablet or game controller (the BTN_ ranges).
bool isKeyboardKey(unsigned code);

// What the evdev key `code` stands for to the watcher. evdev knows no
// layout, so the usual modifier keys (Shift, Control, Alt, Super on either
// side, Caps Lock, Num Lock) count as modifiers; right Alt and right Super
// are the physical keys the watcher knows, as on X11.
KeyRole evdevKeyRole(unsigned code);

}  // namespace hark
