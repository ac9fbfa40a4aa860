/*
 * Picks the first key source that can be created, trying the input devices before the session bus;
 * a null result means neither worked.
 */
#include "platform/linux/keyboard/wayland_key_source.h"

#include "platform/linux/keyboard/evdev_event_tap.h"
#include "platform/linux/keyboard/kglobalaccel_event_tap.h"
#include "platform/linux/keyboard/libevdev_inspector.h"
#include "platform/linux/bus/session_bus.h"

namespace hark {

std::unique_ptr<EventTap> createWaylandKeySource(TapCallback callback, std::chrono::milliseconds busDeadline) {
    // The callback is passed without std::move because the fallback below needs it if this attempt
    // fails.
    if (auto devices = EvdevEventTap::create(EvdevEventTap::kDeviceDirectory, std::make_unique<LibevdevInspector>(),
                                             callback)) {
        return devices;
    }
    if (const std::optional<std::string> bus = sessionBusAddress()) {
        if (auto shortcut = KGlobalAccelEventTap::create(*bus, busDeadline, callback)) return shortcut;
    }
    return nullptr;
}

}  // namespace hark
