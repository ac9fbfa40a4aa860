#pragma once

#include <gio/gio.h>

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

    // Turns the switch on unless it is on already. 0, or the result code of
    // a session bus that is missing (-25211) or does not answer (-25204).
    AXError turnOn();

private:
    GVariant* call(const char* method, GVariant* arguments, const char* replyType);

    int timeoutMs_;
    GDBusConnection* session_ = nullptr;
};

}  // namespace hark
