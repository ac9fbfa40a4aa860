#pragma once

namespace hark {

// Synthetic keystrokes into the frontmost application.
class KeystrokePoster {
public:
    virtual ~KeystrokePoster() = default;
    // The desktop's paste chord, seen by the frontmost application with no
    // other modifier held, key down before key up.
    virtual void postPasteChord() = 0;
};

}  // namespace hark
