/*
 * Reads monitor rectangles from GDK and converts them to the indicator's coordinates, where y
 * grows upward. The main monitor fixes the origin, so a list of screens is converted through one
 * ScreenSpace built from it. Nothing is cached: each call asks GDK again.
 */
#include "platform/linux/window/gdk_screens.h"

namespace hark {

namespace {

Rect rectOf(const GdkRectangle& rectangle) {
    return {double(rectangle.x), double(rectangle.y), double(rectangle.width), double(rectangle.height)};
}

}  // namespace

GdkMonitor* mainMonitorOf(GdkDisplay* display) {
    if (GdkMonitor* primary = gdk_display_get_primary_monitor(display)) return primary;
    return gdk_display_get_n_monitors(display) > 0 ? gdk_display_get_monitor(display, 0) : nullptr;
}

ScreenSpace screenSpaceOf(GdkDisplay* display) {
    GdkMonitor* main = mainMonitorOf(display);
    if (main == nullptr) return ScreenSpace(Rect{});
    GdkRectangle geometry;
    gdk_monitor_get_geometry(main, &geometry);
    return ScreenSpace(rectOf(geometry));
}

Screen screenOf(GdkMonitor* monitor, const ScreenSpace& space) {
    GdkRectangle geometry;
    GdkRectangle workarea;
    gdk_monitor_get_geometry(monitor, &geometry);
    gdk_monitor_get_workarea(monitor, &workarea);
    // On a single 1920x1080 monitor with a 30-pixel panel on top, the work area (0, 30, 1920,
    // 1050) gets y = 1080 - (30 + 1050) = 0 and keeps its height of 1050.
    return {space.rectFromToolkit(rectOf(geometry)), space.rectFromToolkit(rectOf(workarea))};
}

std::vector<Screen> screensOf(GdkDisplay* display) {
    const ScreenSpace space = screenSpaceOf(display);
    std::vector<Screen> screens;
    const int count = gdk_display_get_n_monitors(display);
    for (int i = 0; i < count; ++i) screens.push_back(screenOf(gdk_display_get_monitor(display, i), space));
    return screens;
}

}  // namespace hark
