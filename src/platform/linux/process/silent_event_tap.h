#pragma once

#include "platform/event_tap.h"

namespace hark {

// The tap of a session whose keyboard this process has no way to watch (a
// Wayland session without a key source): it exists, so start-up goes on and
// every command is served, and it never delivers an event. "ready" then
// says "inputMonitoring" false.
class SilentEventTap final : public EventTap {
public:
    void enable() override {}
};

}  // namespace hark
