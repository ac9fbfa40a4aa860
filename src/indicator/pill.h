#pragma once

#include <memory>
#include <string>

#include "platform/floating_panel.h"

namespace hark {

// The recording indicator: a small panel with a coloured dot and a label,
// centred near the bottom of the screen that holds the mouse pointer. Its
// panel is built by the first show() and kept for the life of the process.
class Pill {
public:
    explicit Pill(Desktop& desktop) : desktop_(desktop) {}

    void show(const std::string& label, DotColor color, bool pulse);
    void hide();

    static constexpr Size size{196, 42};
    // The dot fades to a quarter and back, a cycle every 1.2 s.
    static constexpr OpacityPulse pulse{1.0, 0.25, 0.6};
    // Above the lower edge of the visible frame.
    static constexpr double bottomMargin = 24;

private:
    Desktop& desktop_;
    std::unique_ptr<FloatingPanel> panel_;
};

// The mouse-in-rectangle test of screen space: the left and top edges belong
// to the rectangle, the right and bottom edges do not.
bool mouseInRect(Point point, const Rect& rect);

}  // namespace hark
