#include "platform/linux/window/gtk_desktop.h"

#include <gdk/gdk.h>

#include "platform/linux/window/gdk_screens.h"
#include "platform/linux/window/gtk_floating_panel.h"

namespace hark {

namespace {

// Stands in for the panel when the process has no display to show one on.
class AbsentPanel final : public FloatingPanel {
public:
    void setLabel(const std::string&) override {}
    void setDotColor(DotColor) override {}
    void startDotPulse(const OpacityPulse&) override {}
    void stopDotPulse() override {}
    void setFrameOrigin(Point) override {}
    void orderFront() override {}
    void orderOut() override {}
};

}  // namespace

std::unique_ptr<FloatingPanel> GtkDesktop::createPanel(Size size) {
    if (gdk_display_get_default() == nullptr) return std::make_unique<AbsentPanel>();
    return std::make_unique<GtkFloatingPanel>(size);
}

Point GtkDesktop::mouseLocation() {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return {};
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    if (pointer == nullptr) return {};
    double x = 0;
    double y = 0;
    gdk_device_get_position_double(pointer, nullptr, &x, &y);
    return screenSpaceOf(display).pointFromToolkit({x, y});
}

std::vector<Screen> GtkDesktop::screens() {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return {};
    return screensOf(display);
}

std::optional<Screen> GtkDesktop::mainScreen() {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return std::nullopt;
    GdkMonitor* main = mainMonitorOf(display);
    if (main == nullptr) return std::nullopt;
    return screenOf(main, screenSpaceOf(display));
}

}  // namespace hark
