#pragma once

#include "platform/keystroke_poster.h"

typedef struct _XDisplay Display;

namespace hark {

// The paste chord through XTEST on a connection of its own: Control+V, or
// Control+Shift+V when the active window is a terminal. V is found by keysym
// in the active layout group, else in another group, which is locked for
// the chord and put back after; a layout without v lends it a key without
// symbols for kLendingTime on the GLib main loop. Modifier keys the user holds are released
// first and pressed again afterwards only if their keyboard still holds
// them, so the application sees exactly the chord.
class XTestKeystrokePoster final : public KeystrokePoster {
public:
    XTestKeystrokePoster() = default;
    ~XTestKeystrokePoster() override;
    XTestKeystrokePoster(const XTestKeystrokePoster&) = delete;
    XTestKeystrokePoster& operator=(const XTestKeystrokePoster&) = delete;

    void postPasteChord() override;
    // Puts a key lent to v back at once; the process exits without waiting
    // for kLendingTime.
    void returnLentKey();

    static constexpr unsigned kLendingTime = 500;  // ms

private:
    static int putMappingBack(void* poster);
    bool connect();
    bool activeWindowIsTerminal();

    Display* display_ = nullptr;
    bool failed_ = false;
    unsigned lentKeycode_ = 0;  // the key lent to v, while lent
};

}  // namespace hark
