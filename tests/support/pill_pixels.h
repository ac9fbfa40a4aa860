#pragma once

#include <X11/Xlib.h>

#include <cstdlib>

#include "support/screenshot.h"

namespace hark::testing {

// Where the pill is expected, in device pixels of the root window.
struct PillPlace {
    int x, y, width, height;
    int scale;
    int dotX() const { return x + 22 * scale; }
    int dotY() const { return y + 21 * scale; }
};

inline bool isGreen(Rgb pixel) { return pixel.red < 30 && pixel.green > 225 && pixel.blue < 30; }
inline bool isPillBackground(Rgb pixel) {
    return std::abs(pixel.red - 31) < 8 && std::abs(pixel.green - 31) < 8 && std::abs(pixel.blue - 31) < 8;
}
inline bool isWhite(Rgb pixel) { return pixel.red > 200 && pixel.green > 200 && pixel.blue > 200; }
inline bool isReddish(Rgb pixel) { return pixel.red > pixel.green + 40 && pixel.red > pixel.blue + 40; }
inline bool isBluish(Rgb pixel) { return pixel.blue > pixel.red + 80 && pixel.blue > pixel.green + 40; }

// An override-redirect window in plain green (on a 24-bit TrueColor screen)
// that reports button presses; mapped and raised before it returns.
Window greenWindow(Display* display, int left, int top, int width, int height);

// The area around `place` (4 pixels more on each side) once the pill's
// background and its cut-away top-left corner over green show there, or as
// it is after 5 s.
Screenshot screenWithPill(Display* display, const PillPlace& place);

}  // namespace hark::testing
