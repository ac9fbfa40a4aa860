#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace hark::testing {

// The test's own keyboard on a wlroots compositor (zwp_virtual_keyboard_v1):
// the "user's" keyboard, with a keymap from XKB rule names. It gives the
// seat a keyboard (the first key of a new seat is lost) and holds keys
// while the process under test pastes. Keys are evdev codes.
class WaylandKeyboard {
public:
    // Throws std::runtime_error when the compositor offers no virtual keyboard.
    explicit WaylandKeyboard(const std::string& layout = "us");
    ~WaylandKeyboard();
    WaylandKeyboard(const WaylandKeyboard&) = delete;
    WaylandKeyboard& operator=(const WaylandKeyboard&) = delete;

    void press(std::uint32_t code);
    void release(std::uint32_t code);
    // Press and release: makes this keyboard (and its keymap) the seat's.
    void tap(std::uint32_t code);

    // The Wayland side, defined with the implementation.
    struct Connection;

private:
    std::unique_ptr<Connection> connection_;
};

}  // namespace hark::testing
