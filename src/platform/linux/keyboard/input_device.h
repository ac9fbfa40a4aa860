#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>

namespace hark {

// What the keyboard watch needs to know of one input device node.
struct InputDeviceIdentity {
    std::string name;
    std::uint16_t bus = 0;          // BUS_USB, BUS_I8042, BUS_VIRTUAL, ...
    bool keyboardKeys = false;      // it can send at least one keyboard key
    bool createdByUinput = false;   // it has no parent device (/sys/devices/virtual)
};

// Whether the watch reads a device: one that has keyboard keys and is a
// real device. Devices made through uinput (by ydotool, remote-desktop
// servers, key remappers) or that declare the virtual bus send synthesised
// keys, which must not read as the user's: the evdev counterpart of
// ignoring X's XTEST devices.
bool isWatchedKeyboard(const InputDeviceIdentity& device);

// The questions the watch asks an open device node (ioctls on a real one).
class InputDeviceInspector {
public:
    virtual ~InputDeviceInspector() = default;
    // Nothing when `fd` is not an input device.
    virtual std::optional<InputDeviceIdentity> identify(int fd) = 0;
    // The evdev key codes the device holds down now; nothing when it cannot
    // say.
    virtual std::optional<std::set<unsigned>> heldKeys(int fd) = 0;
};

}  // namespace hark
