#pragma once

#include <gtk/gtk.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/floating_panel.h"

namespace hark {

// Loads the theme and the label's font once the main loop is idle, so the
// first panel shows without that delay. Needs GTK initialised.
void preloadFloatingPanelResources();

// What the label's layout is given of `text`: its first 512 characters at
// most, NUL characters left out (Pango would end the text there), and "…"
// when something was cut.
std::string labelShown(std::string_view text);

// The panel as a GTK popup (override-redirect) window: it never takes the
// focus, has an empty input shape so clicks reach the window beneath, and is
// raised on every orderFront. With a compositor it is translucent with round
// ends; without one the round ends come from a shape mask over an opaque
// fill. The dot's pulse redraws about 30 times a second, and only while the
// panel is on screen.
//
// On Wayland (`Surface::layerShell`) it is a layer-shell overlay instead:
// it never takes the keyboard, its input region is empty, and it is placed
// by the margins from the top-left corner of the monitor that holds its
// origin.
class GtkFloatingPanel final : public FloatingPanel {
public:
    enum class Surface { popup, layerShell };
    // On `screen` (a GdkScreen of the display to show it on).
    GtkFloatingPanel(Size size, GdkScreen* screen, Surface surface);
    ~GtkFloatingPanel() override;
    GtkFloatingPanel(const GtkFloatingPanel&) = delete;
    GtkFloatingPanel& operator=(const GtkFloatingPanel&) = delete;

    void setLabel(const std::string& text) override;
    void setDotColor(DotColor color) override;
    void startDotPulse(const OpacityPulse& pulse) override;
    void stopDotPulse() override;
    void setFrameOrigin(Point origin) override;
    void orderFront() override;
    void orderOut() override;

private:
    static gboolean onDraw(GtkWidget* widget, cairo_t* cairo, gpointer self);
    static void onCompositedChanged(GdkScreen* screen, gpointer self);
    static gboolean onPulseTick(gpointer self);

    void draw(cairo_t* cairo);
    bool isTranslucent() const;
    void applyOutline();
    void updatePulseTimer();
    double dotOpacity() const;
    void redrawDot();

    Size size_;
    Surface surface_;
    GtkWidget* window_ = nullptr;
    PangoLayout* label_ = nullptr;
    DotColor color_ = DotColor::red;
    std::optional<OpacityPulse> pulse_;
    gint64 pulseStartMicros_ = 0;
    guint pulseTimer_ = 0;
    gulong compositedHandler_ = 0;
    bool onScreen_ = false;
    int drawnDotAlpha_ = -1;  // 0..255, of the latest frame
};

}  // namespace hark
