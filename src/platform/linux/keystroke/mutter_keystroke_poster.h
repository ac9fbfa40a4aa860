#pragma once

#include "platform/keystroke_poster.h"
#include "platform/linux/keystroke/terminal_classes.h"

#include <utility>

namespace hark {

class MutterRemoteDesktop;

// The paste chord in a GNOME session, through the remote-desktop session's
// keyboard by keysym: mutter finds Control, Shift and v in the user's
// layout. A terminal gets Control+Shift+V.
class MutterKeystrokePoster final : public KeystrokePoster {
public:
    MutterKeystrokePoster(MutterRemoteDesktop& session, TerminalTest focusedIsTerminal)
        : session_(session), focusedIsTerminal_(std::move(focusedIsTerminal)) {}
    void postPasteChord() override;

private:
    MutterRemoteDesktop& session_;
    TerminalTest focusedIsTerminal_;
};

}  // namespace hark
