/*
 * Puts up a green backdrop and waits for the pill to be drawn on top of it, by taking screenshots
 * until two sample pixels fit.
 */
#include "support/pill_pixels.h"

#include <chrono>
#include <thread>

namespace hark::testing {

Window greenWindow(Display* display, int left, int top, int width, int height) {
    XSetWindowAttributes attributes{};
    // Keeps the window manager from placing or decorating the window.
    attributes.override_redirect = True;
    attributes.background_pixel = 0x00ff00;
    attributes.event_mask = ButtonPressMask;
    const Window window = XCreateWindow(display, DefaultRootWindow(display), left, top, unsigned(width),
                                        unsigned(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                                        CWOverrideRedirect | CWBackPixel | CWEventMask, &attributes);
    XMapRaised(display, window);
    XSync(display, False);
    return window;
}

Screenshot screenWithPill(Display* display, const PillPlace& place) {
    using namespace std::chrono_literals;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    for (;;) {
        Screenshot shot(display, place.x - 4, place.y - 4, place.width + 8, place.height + 8);
        // At scale 2 the background is sampled at (60, 6) from the pill's corner. The green test
        // at (1, 1) fails for a pill whose corner is not cut away.
        const bool shown = isPillBackground(shot.at(place.x + 30 * place.scale, place.y + 3 * place.scale)) &&
                           isGreen(shot.at(place.x + 1, place.y + 1));
        // After the deadline the last picture is returned as it is, for the caller to judge.
        if (shown || std::chrono::steady_clock::now() > deadline) return shot;
        std::this_thread::sleep_for(20ms);
    }
}

}  // namespace hark::testing
