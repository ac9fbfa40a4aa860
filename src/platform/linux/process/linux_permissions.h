#pragma once

#include "platform/permissions.h"

namespace hark {

// Accessibility: the session's accessibility bus answers and its
// org.a11y.Status IsEnabled switch is on; asking turns the switch on (never
// the screen-reader switch). Keyboard watching: the X display is reachable
// and offers XInput 2.2; there is nothing to ask for.
class LinuxPermissions final : public Permissions {
public:
    bool accessibilityTrusted() override;
    bool accessibilityTrustedWithPrompt() override;
    bool preflightListenEventAccess() override;
    void requestListenEventAccess() override {}
};

}  // namespace hark
