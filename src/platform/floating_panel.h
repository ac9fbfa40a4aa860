#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace hark {

// Positions and sizes on the desktop in points: one global space for all
// screens, origin at the lower-left, y growing upward.
struct Point {
    double x = 0;
    double y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    double width = 0;
    double height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};

// A screen: its whole frame, and the visible frame without the areas the
// desktop reserves at its edges (panels, docks).
struct Screen {
    Rect frame;
    Rect visibleFrame;
    friend bool operator==(const Screen&, const Screen&) = default;
};

// The desktop's standard colours that the indicator's dot takes.
enum class DotColor { red, blue };

// An opacity animation that runs from `from` to `to` in `halfPeriodSeconds`,
// back again in as long, and repeats until removed.
struct OpacityPulse {
    double from = 1;
    double to = 1;
    double halfPeriodSeconds = 1;
};

// The opacity of `pulse` `seconds` after it started, changing linearly.
double opacityAt(const OpacityPulse& pulse, double seconds);

// A borderless panel floating above other windows that never takes the
// keyboard focus and lets mouse clicks through: a round-ended background, a
// coloured dot and a one-line white label.
class FloatingPanel {
public:
    virtual ~FloatingPanel() = default;

    virtual void setLabel(const std::string& text) = 0;
    virtual void setDotColor(DotColor color) = 0;
    // Starting a pulse replaces any running one and begins at its first phase.
    virtual void startDotPulse(const OpacityPulse& pulse) = 0;
    virtual void stopDotPulse() = 0;
    // The panel's lower-left corner.
    virtual void setFrameOrigin(Point origin) = 0;
    // Shows it above all windows without activating this process.
    virtual void orderFront() = 0;
    virtual void orderOut() = 0;
};

// The desktop's screens and pointer, and the maker of floating panels.
class Desktop {
public:
    virtual ~Desktop() = default;

    // A new panel of `size`, not on screen, with its origin at (0, 0).
    virtual std::unique_ptr<FloatingPanel> createPanel(Size size) = 0;
    virtual Point mouseLocation() = 0;
    virtual std::vector<Screen> screens() = 0;
    // The screen the desktop treats as its main one, if any.
    virtual std::optional<Screen> mainScreen() = 0;
};

}  // namespace hark
