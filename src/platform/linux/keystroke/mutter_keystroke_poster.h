#pragma once

#include "platform/keystroke_poster.h"
#include "platform/linux/keystroke/terminal_classes.h"

#include <memory>
#include <utility>

namespace hark {

class MutterRemoteDesktop;

// The paste chord in a GNOME session, through the remote-desktop session's
// keyboard. Control and Shift go by keysym (mutter finds them in the user's
// layout); v goes by the keycode of v in the first group of the user's
// keymap that has one, as the user presses it: mutter looks keysyms up in
// the current group only, and a "ru,us" user in the Russian group would get
// Control alone. A terminal gets Control+Shift+V.
class MutterKeystrokePoster final : public KeystrokePoster {
public:
    MutterKeystrokePoster(MutterRemoteDesktop& session, TerminalTest focusedIsTerminal);
    ~MutterKeystrokePoster() override;
    void postPasteChord() override;

private:
    struct UserKeymap;

    MutterRemoteDesktop& session_;
    TerminalTest focusedIsTerminal_;
    std::unique_ptr<UserKeymap> keymap_;
};

}  // namespace hark
