#pragma once

#include <chrono>
#include <functional>

#include "platform/permissions.h"

namespace hark {

// Accessibility: the session's accessibility bus answers and its
// org.a11y.Status IsEnabled switch is on; asking turns the switch on (never
// the screen-reader switch). Keyboard watching: the X display is reachable
// and offers XInput 2.2 (asked on the process's one display connection);
// there is nothing to ask for. A bus that does not answer within
// `busDeadline` counts as no accessibility.
class LinuxPermissions final : public Permissions {
public:
    LinuxPermissions(std::function<bool()> keyboardWatchable, std::chrono::milliseconds busDeadline)
        : keyboardWatchable_(std::move(keyboardWatchable)), busDeadline_(busDeadline) {}

    bool accessibilityTrusted() override;
    bool accessibilityTrustedWithPrompt() override;
    bool preflightListenEventAccess() override;
    void requestListenEventAccess() override {}

private:
    bool checkAccessibility(bool ask);

    std::function<bool()> keyboardWatchable_;
    std::chrono::milliseconds busDeadline_;
};

}  // namespace hark
