/*
 * Sorts evdev codes into keys and buttons, and gives a key its role by looking it up in a short
 * table of modifiers and handing the result to keyRoleFor().
 */
#include "platform/linux/keyboard/evdev_keys.h"

#include <linux/input-event-codes.h>

#include <string_view>

namespace hark {

namespace {

struct ModifierKey {
    unsigned code;
    std::string_view xkbName;  // "" for a modifier the watcher has no name for
};

constexpr ModifierKey kModifierKeys[] = {
    {KEY_LEFTCTRL, "LCTL"},  {KEY_RIGHTCTRL, "RCTL"}, {KEY_LEFTSHIFT, "LFSH"}, {KEY_RIGHTSHIFT, "RTSH"},
    {KEY_LEFTALT, "LALT"},   {KEY_RIGHTALT, "RALT"},  {KEY_LEFTMETA, "LWIN"},  {KEY_RIGHTMETA, "RWIN"},
    {KEY_CAPSLOCK, "CAPS"},  {KEY_NUMLOCK, ""},
};

}  // namespace

bool isKeyboardKey(unsigned code) {
    if (code == KEY_RESERVED || code > KEY_MAX) return false;
    // KEY_OK is the first key after this block of buttons, so it stays in.
    if (code >= BTN_MISC && code < KEY_OK) return false;
    if (code >= BTN_DPAD_UP && code <= BTN_DPAD_RIGHT) return false;
    if (code >= BTN_TRIGGER_HAPPY) return false;
    return true;
}

KeyRole evdevKeyRole(unsigned code) {
    for (const ModifierKey& modifier : kModifierKeys) {
        // Num Lock (69) has an empty name, so it gets code 0x100 + 77 = 333 and no flag bit, yet
        // still counts as a modifier.
        if (modifier.code == code) return keyRoleFor(modifier.xkbName, translatorKeycode(code), true);
    }
    return keyRoleFor("", translatorKeycode(code), false);
}

}  // namespace hark
