#pragma once

#include "platform/floating_panel.h"

namespace hark {

// Converts between the desktop toolkit's coordinates (application pixels,
// origin at the top-left of the X screen, y growing downward) and the
// indicator's screen space (points, y growing upward, origin at the
// lower-left corner of the primary monitor). Application pixels already
// include the HiDPI scale, so one point is one application pixel.
class ScreenSpace {
public:
    // `primary` is the primary monitor's geometry in toolkit coordinates.
    explicit ScreenSpace(const Rect& primary) : originX_(primary.x), flipY_(primary.y + primary.height) {}

    Point pointFromToolkit(Point toolkit) const { return {toolkit.x - originX_, flipY_ - toolkit.y}; }

    Rect rectFromToolkit(const Rect& toolkit) const {
        return {toolkit.x - originX_, flipY_ - (toolkit.y + toolkit.height), toolkit.width, toolkit.height};
    }

    // Where a window of `size` whose lower-left corner is at `origin` has
    // its top-left corner in toolkit coordinates.
    Point windowPositionFor(Point origin, Size size) const {
        return {origin.x + originX_, flipY_ - (origin.y + size.height)};
    }

private:
    double originX_;
    double flipY_;
};

}  // namespace hark
