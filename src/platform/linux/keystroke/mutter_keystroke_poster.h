#pragma once

#include "platform/keystroke_poster.h"

namespace hark {

class MutterRemoteDesktop;

// The paste chord in a GNOME session, through the remote-desktop session's
// keyboard by keysym: mutter finds Control and v in the user's layout.
class MutterKeystrokePoster final : public KeystrokePoster {
public:
    explicit MutterKeystrokePoster(MutterRemoteDesktop& session) : session_(session) {}
    void postPasteChord() override;

private:
    MutterRemoteDesktop& session_;
};

}  // namespace hark
