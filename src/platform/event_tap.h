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
