#pragma once

#include "platform/keystroke_poster.h"

namespace hark {

// The paste keystroke where the session offers no way to synthesise one:
// nothing is posted (as when the events cannot be created).
class UnavailableKeystrokePoster final : public KeystrokePoster {
public:
    void postPasteChord() override {}
};

}  // namespace hark
