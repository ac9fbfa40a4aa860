#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/keystroke_poster.h"
#include "platform/linux/keystroke/terminal_classes.h"

namespace hark {

// The paste chord through one zwp_virtual_keyboard_v1 (sway and other
// wlroots compositors), created at start-up on a connection of its own and
// kept for the process's life: the seat gains a keyboard once, and no key is
// lost to that. The keyboard carries the user's whole keymap (the one the
// compositor gives its clients), so applications see their own layout and
// Control+V pastes; with no v in any group of it, a "us" keymap for the
// chord. The modifiers are sent explicitly: the application sees exactly
// Control (and Shift for a terminal), whatever keys the user holds on
// another keyboard, in the layout group that has v.
class VirtualKeyboardPoster final : public KeystrokePoster {
public:
    // Nullptr when WAYLAND_DISPLAY does not connect or the compositor offers
    // no virtual keyboard.
    static std::unique_ptr<VirtualKeyboardPoster> connect(TerminalTest focusedIsTerminal);
    ~VirtualKeyboardPoster() override;
    VirtualKeyboardPoster(const VirtualKeyboardPoster&) = delete;
    VirtualKeyboardPoster& operator=(const VirtualKeyboardPoster&) = delete;

    void postPasteChord() override;

    // The Wayland side, defined with the implementation.
    struct Connection;

private:
    VirtualKeyboardPoster(std::unique_ptr<Connection> connection, TerminalTest focusedIsTerminal);

    std::unique_ptr<Connection> connection_;
    TerminalTest focusedIsTerminal_;
};

}  // namespace hark
