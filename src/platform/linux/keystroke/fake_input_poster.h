#pragma once

#include <memory>

#include "platform/keystroke_poster.h"
#include "platform/linux/keystroke/terminal_classes.h"

namespace hark {

// The paste chord through KWin's org_kde_kwin_fake_input, which KWin offers
// only to an executable whose installed .desktop file lists it under
// X-KDE-Wayland-Interfaces (cmake --install puts one in place). The keys go
// through KWin's own keyboard state, shared with the user's keyboard: the
// modifier keys are released first so the application sees only the chord,
// and are not pressed again (KWin cannot tell this process which keys the
// user still holds). Control, Shift and v are found in the user's keymap as
// KWin gives it to its clients; a terminal gets Control+Shift+V, and nothing
// when that keymap has no Shift (a plain Control+V would type a control
// character into it).
class FakeInputPoster final : public KeystrokePoster {
public:
    // Nullptr when WAYLAND_DISPLAY does not connect or KWin does not offer
    // fake input to this executable.
    static std::unique_ptr<FakeInputPoster> connect(TerminalTest focusedIsTerminal);
    ~FakeInputPoster() override;
    FakeInputPoster(const FakeInputPoster&) = delete;
    FakeInputPoster& operator=(const FakeInputPoster&) = delete;

    void postPasteChord() override;

    // The Wayland side, defined with the implementation.
    struct Connection;

private:
    FakeInputPoster(std::unique_ptr<Connection> connection, TerminalTest focusedIsTerminal);

    std::unique_ptr<Connection> connection_;
    TerminalTest focusedIsTerminal_;
};

}  // namespace hark
