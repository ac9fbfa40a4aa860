#pragma once

#include <gio/gio.h>

#include <chrono>
#include <optional>

#include "platform/accessibility.h"

namespace hark {

// The session's accessibility switch (org.a11y.Status IsEnabled), which
// toolkits read to decide whether to expose their accessibility trees. The
// screen-reader switch is never touched.
class A11ySwitch {
public:
    explicit A11ySwitch(int timeoutMs) : timeoutMs_(timeoutMs) {}
    ~A11ySwitch();
    A11ySwitch(const A11ySwitch&) = delete;
    A11ySwitch& operator=(const A11ySwitch&) = delete;

    // Asks the launcher for the switch and turns it on unless it is on
    // already, without waiting: the answer is handled on the main loop, so
    // a probe pays no round trip for it. 0, or -25211 without a session bus.
    // Connecting to the session bus takes `timeoutMs` at most (bounded_bus.h);
    // after a failure it is tried again only kRetryAfter later.
    AXError turnOn();

    static constexpr std::chrono::seconds kRetryAfter{1};

private:
    bool connect();

    int timeoutMs_;
    std::optional<std::chrono::steady_clock::time_point> lastFailure_;
    GDBusConnection* session_ = nullptr;
};

}  // namespace hark
