/*
 * Answers questions about an input device from its open descriptor. Each call builds a fresh
 * libevdev handle, queries it and frees it on return, so nothing is cached between calls and a
 * device that libevdev cannot read gives nullopt. The descriptor stays with the caller.
 */
#include "platform/linux/keyboard/libevdev_inspector.h"

#include "platform/linux/keyboard/evdev_keys.h"

#include <libevdev/libevdev.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <memory>
#include <string>

namespace hark {

namespace {

struct FreeDevice {
    void operator()(libevdev* device) const { libevdev_free(device); }
};
using Device = std::unique_ptr<libevdev, FreeDevice>;

// libevdev reads the device's identity and state at once; it never closes
// or takes over the descriptor.
Device openDevice(int fd) {
    libevdev* device = nullptr;
    if (libevdev_new_from_fd(fd, &device) < 0) return nullptr;
    return Device(device);
}

// Resolves the sysfs link of the node's device number, so 13:68 is looked up as
// /sys/dev/char/13:68. A descriptor that is no character device, or a link that does not resolve,
// counts as not virtual.
bool madeThroughUinput(int fd) {
    struct stat node {};
    if (fstat(fd, &node) != 0 || !S_ISCHR(node.st_mode)) return false;
    const std::string link =
        "/sys/dev/char/" + std::to_string(major(node.st_rdev)) + ":" + std::to_string(minor(node.st_rdev));
    char* resolved = realpath(link.c_str(), nullptr);
    if (!resolved) return false;
    const bool virtualParent = std::string(resolved).starts_with("/sys/devices/virtual/");
    // realpath allocated this buffer with malloc; the test above worked on a copy.
    free(resolved);
    return virtualParent;
}

}  // namespace

std::optional<InputDeviceIdentity> LibevdevInspector::identify(int fd) {
    const Device device = openDevice(fd);
    if (!device) return std::nullopt;
    InputDeviceIdentity identity;
    if (const char* name = libevdev_get_name(device.get())) identity.name = name;
    identity.bus = static_cast<std::uint16_t>(libevdev_get_id_bustype(device.get()));
    // Stops at the first keyboard key the device has.
    for (unsigned code = 0; code <= KEY_MAX && !identity.keyboardKeys; ++code) {
        identity.keyboardKeys = isKeyboardKey(code) && libevdev_has_event_code(device.get(), EV_KEY, code);
    }
    identity.createdByUinput = madeThroughUinput(fd);
    return identity;
}

std::optional<std::set<unsigned>> LibevdevInspector::heldKeys(int fd) {
    const Device device = openDevice(fd);
    if (!device) return std::nullopt;
    std::set<unsigned> held;
    for (unsigned code = 0; code <= KEY_MAX; ++code) {
        // libevdev reports 0 for a code the device lacks, so no separate capability check is
        // needed.
        if (libevdev_get_event_value(device.get(), EV_KEY, code) != 0) held.insert(code);
    }
    return held;
}

}  // namespace hark
