#include "platform/linux/window/gtk_desktop.h"

#include <gdk/gdk.h>
#include <gtk-layer-shell.h>

#include "platform/linux/window/gdk_screens.h"
#include "platform/linux/window/gtk_floating_panel.h"
#include "platform/linux/window/sway_focused_output.h"

namespace hark {

namespace {

constexpr int kSwayIpcTimeoutMs = 100;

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

// The display panels and screens are on: the default one, or for the
// Xwayland popup the X display of $DISPLAY, opened once.
GdkDisplay* GtkDesktop::display() {
    if (panels_ != Panels::xwaylandPopup) return gdk_display_get_default();
    if (!xwaylandTried_) {
        xwaylandTried_ = true;
        const char* name = g_getenv("DISPLAY");
        if (name != nullptr && *name != '\0' && gdk_display_get_default() != nullptr) {
            xwayland_ = gdk_display_open(name);
        }
    }
    return xwayland_;
}

std::unique_ptr<FloatingPanel> GtkDesktop::createPanel(Size size) {
    GdkDisplay* shown = display();
    if (shown == nullptr) return std::make_unique<AbsentPanel>();
    if (panels_ == Panels::layerShell) {
        // gtk-layer-shell aborts the process on a compositor without it.
        if (!gtk_layer_is_supported()) return std::make_unique<AbsentPanel>();
        return std::make_unique<GtkFloatingPanel>(size, gdk_display_get_default_screen(shown),
                                                  GtkFloatingPanel::Surface::layerShell);
    }
    return std::make_unique<GtkFloatingPanel>(size, gdk_display_get_default_screen(shown),
                                              GtkFloatingPanel::Surface::popup);
}

Point GtkDesktop::mouseLocation() {
    GdkDisplay* display = this->display();
    if (display == nullptr) return {};
    if (panels_ == Panels::layerShell) {
        // sway names the output of the focused window; elsewhere the main one.
        if (const std::optional<Rect> output = swayFocusedOutput(kSwayIpcTimeoutMs)) {
            return screenSpaceOf(display).pointFromToolkit(
                {output->x + output->width / 2, output->y + output->height / 2});
        }
        const std::optional<Screen> main = mainScreen();
        if (!main) return {};
        return {main->frame.x + main->frame.width / 2, main->frame.y + main->frame.height / 2};
    }
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    if (pointer == nullptr) return {};
    double x = 0;
    double y = 0;
    gdk_device_get_position_double(pointer, nullptr, &x, &y);
    return screenSpaceOf(display).pointFromToolkit({x, y});
}

std::vector<Screen> GtkDesktop::screens() {
    GdkDisplay* display = this->display();
    if (display == nullptr) return {};
    return screensOf(display);
}

std::optional<Screen> GtkDesktop::mainScreen() {
    GdkDisplay* display = this->display();
    if (display == nullptr) return std::nullopt;
    GdkMonitor* main = mainMonitorOf(display);
    if (main == nullptr) return std::nullopt;
    return screenOf(main, screenSpaceOf(display));
}

}  // namespace hark
