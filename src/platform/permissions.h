#pragma once

namespace hark {

// The two privacy permissions the process depends on.
class Permissions {
public:
    virtual ~Permissions() = default;
    // Whether the process may inspect and drive other applications; asks nothing.
    virtual bool accessibilityTrusted() = 0;
    // The same answer, after asking the system to grant it when it is not.
    virtual bool accessibilityTrustedWithPrompt() = 0;
    // Whether the keyboard of the session can be watched; asks nothing.
    virtual bool preflightListenEventAccess() = 0;
    // Asks the system to grant keyboard watching; the answer is not waited for.
    virtual void requestListenEventAccess() = 0;
};

}  // namespace hark
