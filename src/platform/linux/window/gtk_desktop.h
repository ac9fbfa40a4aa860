#pragma once

#include <gdk/gdk.h>

#include "platform/floating_panel.h"

namespace hark {

// Screens, pointer and floating panels of a GDK display. Used on the main
// thread once GTK has been initialised.
class GtkDesktop final : public Desktop {
public:
    // Where the panel goes:
    //   x11Popup         the default display's override-redirect popup (X11);
    //   layerShell       a layer-shell overlay on the default display where the
    //                    compositor offers layer-shell (sway, KWin), else none;
    //   xwaylandPopup    an override-redirect popup on the X display of
    //                    $DISPLAY (mutter's Xwayland: a normal Wayland window
    //                    would take the focus), else none.
    // On Wayland a background client cannot learn the pointer: the mouse is
    // taken to be at the centre of the monitor holding the focused window
    // where the compositor tells (sway's IPC), else of the main screen.
    enum class Panels { x11Popup, layerShell, xwaylandPopup };
    explicit GtkDesktop(Panels panels = Panels::x11Popup) : panels_(panels) {}

    std::unique_ptr<FloatingPanel> createPanel(Size size) override;
    Point mouseLocation() override;
    std::vector<Screen> screens() override;
    std::optional<Screen> mainScreen() override;

private:
    GdkDisplay* display();

    Panels panels_;
    GdkDisplay* xwayland_ = nullptr;
    bool xwaylandTried_ = false;
};

}  // namespace hark
