#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace hark {

// What the keyboard watcher reads of one event: its type, its virtual key code
// and the device-dependent modifier flags held after it.
struct TapEvent {
    std::uint32_t type = 0;
    std::int64_t keyCode = 0;
    std::uint64_t flags = 0;
};

// A physical key as the watcher sees it: its virtual key code and the
// device-dependent flag bit set while it is down. Each side of a modifier
// pair is a key of its own.
struct PhysicalKey {
    std::int64_t code;
    std::uint64_t flagBit;
};

inline constexpr PhysicalKey kLeftControlKey{59, 0x0001};
inline constexpr PhysicalKey kLeftShiftKey{56, 0x0002};
inline constexpr PhysicalKey kRightShiftKey{60, 0x0004};
inline constexpr PhysicalKey kLeftSuperKey{55, 0x0008};
inline constexpr PhysicalKey kRightSuperKey{54, 0x0010};
inline constexpr PhysicalKey kLeftAltKey{58, 0x0020};
inline constexpr PhysicalKey kRightAltKey{61, 0x0040};
inline constexpr PhysicalKey kRightControlKey{62, 0x2000};
inline constexpr PhysicalKey kCapsLockKey{57, 0x10000};

inline constexpr std::uint32_t kEventKeyDown = 10;
inline constexpr std::uint32_t kEventFlagsChanged = 12;
inline constexpr std::uint32_t kEventTapDisabledByTimeout = 0xFFFFFFFEu;
inline constexpr std::uint32_t kEventTapDisabledByUserInput = 0xFFFFFFFFu;

// Called on the main thread for every event; returns the event unchanged,
// since the tap only listens.
using TapCallback = std::function<const TapEvent&(const TapEvent&)>;

// A listen-only tap on the keyboard events of the user's session, attached to
// the main loop.
class EventTap {
public:
    virtual ~EventTap() = default;
    // Turns delivery on (again); harmless when it is already on.
    virtual void enable() = 0;
};

}  // namespace hark
