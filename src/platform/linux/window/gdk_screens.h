#pragma once

#include <gdk/gdk.h>

#include <optional>
#include <vector>

#include "platform/floating_panel.h"
#include "platform/linux/window/screen_space.h"

namespace hark {

// The monitors of `display` as screens: the geometry as the frame and the
// work area (without panels' struts) as the visible frame.
std::vector<Screen> screensOf(GdkDisplay* display);

// The primary monitor, or the first one when none is marked primary.
GdkMonitor* mainMonitorOf(GdkDisplay* display);

// The screen space whose origin is the lower-left corner of the main monitor.
ScreenSpace screenSpaceOf(GdkDisplay* display);

Screen screenOf(GdkMonitor* monitor, const ScreenSpace& space);

}  // namespace hark
