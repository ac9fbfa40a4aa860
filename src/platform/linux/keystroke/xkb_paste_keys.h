#pragma once

#include <xkbcommon/xkbcommon.h>

#include <optional>
#include <string>

namespace hark {

// The keys of the paste chord in a keymap: XKB keycodes (evdev + 8) and the
// layout group whose v is used. Shift is 0 when the keymap has none.
struct PasteKeys {
    xkb_keycode_t control = 0;
    xkb_keycode_t shift = 0;
    xkb_keycode_t v = 0;
    xkb_layout_index_t layout = 0;
};

// Control and v found by keysym at the first level of a group; the first
// group that has v (a "ru,us" keymap uses its us group). Nullopt without
// Control or v.
std::optional<PasteKeys> findPasteKeys(xkb_keymap* keymap);

// The keymap to paste with, as text: the user's (`userKeymap`, or the
// XKB_DEFAULT_* rules when it is empty) when it has v, else "us".
std::optional<std::string> pasteKeymap(xkb_context* context, const std::string& userKeymap);

}  // namespace hark
