/*
 * Shows one reusable panel on the screen under the pointer, falling back to the main screen. Each
 * show() resets label, colour, pulse and position before bringing it forward.
 */
#include "indicator/pill.h"

#include <optional>

namespace hark {

// Here y grows upward: with y 0 and height 1080, 1080 is inside and 0 is not.
bool mouseInRect(Point point, const Rect& rect) {
    return rect.x <= point.x && point.x < rect.x + rect.width && rect.y < point.y &&
           point.y <= rect.y + rect.height;
}

namespace {

std::optional<Screen> screenUnderMouse(Desktop& desktop) {
    const Point mouse = desktop.mouseLocation();
    for (const Screen& screen : desktop.screens()) {
        if (mouseInRect(mouse, screen.frame)) return screen;
    }
    return desktop.mainScreen();
}

}  // namespace

void Pill::show(const std::string& label, DotColor color, bool pulse) {
    if (!panel_) panel_ = desktop_.createPanel(size);
    panel_->setLabel(label);
    panel_->setDotColor(color);
    // Without this, a steady dot would inherit the previous pulse.
    panel_->stopDotPulse();
    if (pulse) panel_->startDotPulse(Pill::pulse);
    if (const std::optional<Screen> target = screenUnderMouse(desktop_)) {
        const Rect& visible = target->visibleFrame;
        // A visible frame 1920 wide at x 0 gives 960 - 98 = 862.
        panel_->setFrameOrigin({visible.x + visible.width / 2 - size.width / 2, visible.y + bottomMargin});
    }
    panel_->orderFront();
}

void Pill::hide() {
    if (panel_) panel_->orderOut();
}

}  // namespace hark
