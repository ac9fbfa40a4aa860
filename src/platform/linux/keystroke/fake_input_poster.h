#pragma once

#include <memory>

#include "platform/keystroke_poster.h"

namespace hark {

// The paste chord through KWin's org_kde_kwin_fake_input, which KWin offers
// only to an executable whose installed .desktop file lists it under
// X-KDE-Wayland-Interfaces (cmake --install puts one in place). The keys go
// through KWin's own keyboard state, shared with the user's keyboard: the
// modifier keys are released first so the application sees only the chord,
// and are not pressed again (KWin cannot tell this process which keys the
// user still holds). v is found in the user's keymap as KWin gives it to
// its clients.
class FakeInputPoster final : public KeystrokePoster {
public:
    // Nullptr when WAYLAND_DISPLAY does not connect or KWin does not offer
    // fake input to this executable.
    static std::unique_ptr<FakeInputPoster> connect();
    ~FakeInputPoster() override;
    FakeInputPoster(const FakeInputPoster&) = delete;
    FakeInputPoster& operator=(const FakeInputPoster&) = delete;

    void postPasteChord() override;

    // The Wayland side, defined with the implementation.
    struct Connection;

private:
    explicit FakeInputPoster(std::unique_ptr<Connection> connection);

    std::unique_ptr<Connection> connection_;
};

}  // namespace hark
