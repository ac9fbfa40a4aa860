#pragma once

#include "platform/linux/keyboard/input_device.h"

namespace hark {

// Asks a real evdev node through libevdev; whether it was made through
// uinput comes from where sysfs places it (/sys/dev/char/MAJOR:MINOR leads
// under /sys/devices/virtual for a device without a parent).
class LibevdevInspector final : public InputDeviceInspector {
public:
    std::optional<InputDeviceIdentity> identify(int fd) override;
    std::optional<std::set<unsigned>> heldKeys(int fd) override;
};

}  // namespace hark
