/*
 * Draws a rounded panel with a pulsing dot and a one-line label into a GTK window that takes
 * neither focus nor clicks. The label and dot setters store state and queue a redraw where one is
 * needed; draw then paints everything from that state. The pulse's opacity is computed from the
 * time since it started, and a timer that runs only while a pulse is set and the panel is on
 * screen asks for the frames. Translucency decides both the background fill and the shape mask, so
 * the two must follow the same test.
 */
#include "platform/linux/window/gtk_floating_panel.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include <gtk-layer-shell.h>

#include "platform/linux/window/gdk_screens.h"

namespace hark {

namespace {

// Layout of the panel, in application pixels, top-left origin.
constexpr double kCornerRadius = 21;
// The dot's centre is at y = 15 + 12 / 2 = 21, level with the middle of the label box, 11 + 20 / 2
// = 21.
constexpr GdkRectangle kDot{16, 15, 12, 12};
constexpr double kLabelX = 38;
constexpr double kLabelY = 11;
constexpr int kLabelWidth = 150;
// At the label's 14-pixel size glyphs are 2 pixels wide or more, so this
// many characters overflow kLabelWidth unless most are zero-width (joiners,
// combining marks). The layout never sees more: a label of megabytes costs
// what a long line does.
constexpr std::size_t kLabelCharacters = 512;
constexpr double kLabelHeight = 20;
constexpr double kFontPixels = 14;
constexpr guint kPulseFrameMillis = 33;  // about 30 Hz

struct Rgb {
    double red, green, blue;
};

// GNOME's palette: red 3 and blue 3.
constexpr Rgb kRed{0xe0 / 255.0, 0x1b / 255.0, 0x24 / 255.0};
constexpr Rgb kBlue{0x35 / 255.0, 0x84 / 255.0, 0xe4 / 255.0};
constexpr Rgb kBackground{0.12, 0.12, 0.12};
constexpr double kTranslucentAlpha = 0.82;

void roundedRectangle(cairo_t* cairo, double width, double height, double radius) {
    constexpr double pi = std::numbers::pi;
    // Starts without a current point, so no stray line leads into the first arc. The four quarter
    // arcs run clockwise from the top right, and cairo joins each to the next with a straight
    // side.
    cairo_new_sub_path(cairo);
    cairo_arc(cairo, width - radius, radius, radius, -pi / 2, 0);
    cairo_arc(cairo, width - radius, height - radius, radius, 0, pi / 2);
    cairo_arc(cairo, radius, height - radius, radius, pi / 2, pi);
    cairo_arc(cairo, radius, radius, radius, pi, 3 * pi / 2);
    cairo_close_path(cairo);
}

// The round-ended outline as a region, for the shape mask.
cairo_region_t* outlineRegion(int width, int height) {
    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A1, width, height);
    cairo_t* cairo = cairo_create(mask);
    // The mask has one bit per pixel, so a pixel is either in or out and smoothed edges have no
    // place in it.
    cairo_set_antialias(cairo, CAIRO_ANTIALIAS_NONE);
    roundedRectangle(cairo, width, height, kCornerRadius);
    cairo_fill(cairo);
    cairo_destroy(cairo);
    cairo_region_t* region = gdk_cairo_region_create_from_surface(mask);
    cairo_surface_destroy(mask);
    return region;
}

// The desktop's interface font family, semibold, at an absolute pixel size
// so the text size does not follow the DPI setting.
}  // namespace

std::string labelShown(std::string_view text) {
    std::string shown;
    std::size_t characters = 0;
    std::size_t at = 0;
    while (at < text.size() && characters < kLabelCharacters) {
        const auto lead = static_cast<unsigned char>(text[at]);
        // The lead byte gives the length of a UTF-8 character: 0xC3 is below 0xE0, so two bytes
        // are taken together. The minimum keeps a character cut off at the end from reaching past
        // the text.
        const std::size_t length = std::min<std::size_t>(
            lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4, text.size() - at);
        // Pango would keep only the text before a NUL character.
        if (lead != 0) {
            shown.append(text.substr(at, length));
            ++characters;
        }
        // Runs for a NUL too, which is skipped without counting towards the limit.
        at += length;
    }
    // Bytes remain only when the limit ended the loop: 513 letters give 512 and the ellipsis,
    // exactly 512 give no ellipsis.
    if (at < text.size()) shown += "\u2026";
    return shown;
}

namespace {

// The caller owns the returned description and frees it; pango_layout_set_font_description keeps
// its own copy.
PangoFontDescription* labelFont() {
    gchar* name = nullptr;
    g_object_get(gtk_settings_get_default(), "gtk-font-name", &name, nullptr);
    PangoFontDescription* font = pango_font_description_from_string(name != nullptr ? name : "Sans");
    g_free(name);
    pango_font_description_set_weight(font, PANGO_WEIGHT_SEMIBOLD);
    // Replaces the point size that came with the font name. Pango counts in units of
    // 1/PANGO_SCALE, hence the factor.
    pango_font_description_set_absolute_size(font, kFontPixels * PANGO_SCALE);
    return font;
}

// Lays out a sample text in the label's font and throws the layout away; what stays is the theme
// and font data loaded on the way.
gboolean preload(gpointer) {
    gtk_settings_get_default();
    PangoContext* context = gdk_pango_context_get();
    PangoLayout* layout = pango_layout_new(context);
    PangoFontDescription* font = labelFont();
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
    pango_layout_set_text(layout, "Listening", -1);
    // Pango computes a layout only when asked for a result, so measuring is what makes it load the
    // font.
    pango_layout_get_pixel_size(layout, nullptr, nullptr);
    g_object_unref(layout);
    g_object_unref(context);
    return G_SOURCE_REMOVE;
}

}  // namespace

// The low priority lets waiting events and redraws go first.
void preloadFloatingPanelResources() { g_idle_add_full(G_PRIORITY_LOW, preload, nullptr, nullptr); }

GtkFloatingPanel::GtkFloatingPanel(Size size, GdkScreen* screen, Surface surface) : size_(size), surface_(surface) {
    window_ = gtk_window_new(surface == Surface::popup ? GTK_WINDOW_POPUP : GTK_WINDOW_TOPLEVEL);
    // GTK holds its own reference to a toplevel window and drops it on destroy. This one keeps
    // window_ valid until the destructor releases it.
    g_object_ref_sink(window_);
    GtkWindow* window = GTK_WINDOW(window_);
    gtk_window_set_screen(window, screen);
    if (surface == Surface::layerShell) {
        // Must come before the window is realised, as GTK would otherwise make it an ordinary
        // toplevel.
        gtk_layer_init_for_window(window);
        gtk_layer_set_namespace(window, "hark-pill");
        gtk_layer_set_layer(window, GTK_LAYER_SHELL_LAYER_OVERLAY);
        gtk_layer_set_keyboard_mode(window, GTK_LAYER_SHELL_KEYBOARD_MODE_NONE);
        // Neither moves other surfaces nor is moved by their reserved zones.
        gtk_layer_set_exclusive_zone(window, -1);
        // Anchored to these two edges only, the window keeps its size and the left and top margins
        // act as its position, which setFrameOrigin relies on.
        gtk_layer_set_anchor(window, GTK_LAYER_SHELL_EDGE_TOP, TRUE);
        gtk_layer_set_anchor(window, GTK_LAYER_SHELL_EDGE_LEFT, TRUE);
    }
    gtk_window_set_accept_focus(window, FALSE);
    gtk_window_set_focus_on_map(window, FALSE);
    gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_NOTIFICATION);
    gtk_window_set_resizable(window, FALSE);
    gtk_widget_set_size_request(window_, int(size.width), int(size.height));
    gtk_widget_set_app_paintable(window_, TRUE);

    // The visual has to be set before the window is realised. Without an RGBA visual the default
    // one stays, and isTranslucent then answers false.
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(window_, rgba);

    // Clicks pass through: an empty input shape, kept by GTK across maps.
    cairo_region_t* nothing = cairo_region_create();
    gtk_widget_input_shape_combine_region(window_, nothing);
    cairo_region_destroy(nothing);
    // Comes after the choice of visual, which isTranslucent compares.
    applyOutline();

    label_ = gtk_widget_create_pango_layout(window_, "");
    PangoFontDescription* font = labelFont();
    pango_layout_set_font_description(label_, font);
    pango_font_description_free(font);
    pango_layout_set_width(label_, kLabelWidth * PANGO_SCALE);
    pango_layout_set_ellipsize(label_, PANGO_ELLIPSIZE_END);
    // Line breaks in a label do not start a new line, so the text stays one line that is
    // ellipsized at kLabelWidth.
    pango_layout_set_single_paragraph_mode(label_, TRUE);

    setFrameOrigin({0, 0});  // until a screen is found for it
    g_signal_connect(window_, "draw", G_CALLBACK(onDraw), this);
    // This handler sits on the screen, not on the window, so it does not go away with the window;
    // the id is kept for the destructor.
    compositedHandler_ = g_signal_connect(screen, "composited-changed", G_CALLBACK(onCompositedChanged), this);
}

GtkFloatingPanel::~GtkFloatingPanel() {
    // The timer holds a bare pointer to this panel and would tick on after its end.
    if (pulseTimer_ != 0) g_source_remove(pulseTimer_);
    // Done while the window still exists, since the screen is looked up through it.
    g_signal_handler_disconnect(gtk_widget_get_screen(window_), compositedHandler_);
    g_object_unref(label_);
    gtk_widget_destroy(window_);
    g_object_unref(window_);
}

void GtkFloatingPanel::setLabel(const std::string& text) {
    const std::string shown = labelShown(text);
    // The length is passed in bytes. labelShown limits it to 512 characters of at most 4 bytes and
    // a 3-byte ellipsis, 2051 in all, so the cast to int cannot overflow.
    pango_layout_set_text(label_, shown.data(), int(shown.size()));
    gtk_widget_queue_draw(window_);
}

void GtkFloatingPanel::setDotColor(DotColor color) {
    color_ = color;
    gtk_widget_queue_draw(window_);
}

void GtkFloatingPanel::startDotPulse(const OpacityPulse& pulse) {
    pulse_ = pulse;
    // Set before redrawDot, which computes the opacity from it. A pulse started during another
    // begins again from time zero and keeps the running timer.
    pulseStartMicros_ = g_get_monotonic_time();
    redrawDot();
    updatePulseTimer();
}

void GtkFloatingPanel::stopDotPulse() {
    // With no pulse dotOpacity gives 1, so the redraw that follows brings the dot back to full
    // strength.
    pulse_.reset();
    redrawDot();
    updatePulseTimer();
}

void GtkFloatingPanel::setFrameOrigin(Point origin) {
    GdkDisplay* display = gtk_widget_get_display(window_);
    // With a 1920x1080 main monitor at (0, 0) and a 200x42 panel, origin (860, 100) gives the
    // top-left corner (860, 1080 - (100 + 42)) = (860, 938).
    const Point position = screenSpaceOf(display).windowPositionFor(origin, size_);
    const int x = int(std::lround(position.x));
    const int y = int(std::lround(position.y));
    if (surface_ == Surface::popup) {
        gtk_window_move(GTK_WINDOW(window_), x, y);
        return;
    }
    // Layer-shell margins count from the monitor's own corner: x = 2000 on a monitor that starts
    // at 1920 gives a left margin of 80. With no monitor the area stays zero and the margins equal
    // the position.
    GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
    GdkRectangle area{};
    if (monitor != nullptr) gdk_monitor_get_geometry(monitor, &area);
    gtk_layer_set_monitor(GTK_WINDOW(window_), monitor);
    gtk_layer_set_margin(GTK_WINDOW(window_), GTK_LAYER_SHELL_EDGE_LEFT, x - area.x);
    gtk_layer_set_margin(GTK_WINDOW(window_), GTK_LAYER_SHELL_EDGE_TOP, y - area.y);
}

void GtkFloatingPanel::orderFront() {
    onScreen_ = true;
    gtk_widget_show(window_);
    // The GDK window exists only once the widget is realised, which showing it does.
    gdk_window_raise(gtk_widget_get_window(window_));
    updatePulseTimer();
    // Sends the requests now instead of when the main loop next gets to it.
    gdk_display_flush(gtk_widget_get_display(window_));
}

void GtkFloatingPanel::orderOut() {
    onScreen_ = false;
    gtk_widget_hide(window_);
    updatePulseTimer();
    gdk_display_flush(gtk_widget_get_display(window_));
}

gboolean GtkFloatingPanel::onDraw(GtkWidget*, cairo_t* cairo, gpointer self) {
    static_cast<GtkFloatingPanel*>(self)->draw(cairo);
    // TRUE ends the signal here, so GTK's own drawing does not paint over the panel.
    return TRUE;
}

void GtkFloatingPanel::onCompositedChanged(GdkScreen*, gpointer self) {
    auto* panel = static_cast<GtkFloatingPanel*>(self);
    // A compositor that starts or stops changes the answer of isTranslucent, so the mask and the
    // fill are both renewed.
    panel->applyOutline();
    gtk_widget_queue_draw(panel->window_);
}

gboolean GtkFloatingPanel::onPulseTick(gpointer self) {
    static_cast<GtkFloatingPanel*>(self)->redrawDot();
    return G_SOURCE_CONTINUE;
}

void GtkFloatingPanel::draw(cairo_t* cairo) {
    const bool translucent = isTranslucent();
    // SOURCE replaces pixels, alpha included, instead of blending with what the buffer held. The
    // clear leaves the corners fully transparent, and the fill then stores its alpha as it is.
    cairo_set_operator(cairo, CAIRO_OPERATOR_SOURCE);
    if (translucent) {
        cairo_set_source_rgba(cairo, 0, 0, 0, 0);
        cairo_paint(cairo);
        cairo_set_source_rgba(cairo, kBackground.red, kBackground.green, kBackground.blue, kTranslucentAlpha);
        roundedRectangle(cairo, size_.width, size_.height, kCornerRadius);
        cairo_fill(cairo);
    } else {
        // The shape mask cuts the round ends out of this opaque fill.
        cairo_set_source_rgb(cairo, kBackground.red, kBackground.green, kBackground.blue);
        cairo_paint(cairo);
    }
    // The dot and the text must blend with the background; under SOURCE a faint dot would punch a
    // see-through hole in it.
    cairo_set_operator(cairo, CAIRO_OPERATOR_OVER);

    const double opacity = dotOpacity();
    // Kept for redrawDot to compare with. The initial -1 matches no alpha, so a redraw is not
    // skipped before the first frame.
    drawnDotAlpha_ = int(std::lround(opacity * 255));
    const Rgb& dot = color_ == DotColor::red ? kRed : kBlue;
    cairo_set_source_rgba(cairo, dot.red, dot.green, dot.blue, opacity);
    cairo_arc(cairo, kDot.x + kDot.width / 2.0, kDot.y + kDot.height / 2.0, kDot.width / 2.0, 0,
              2 * std::numbers::pi);
    cairo_fill(cairo);

    int textHeight = 0;
    pango_layout_get_pixel_size(label_, nullptr, &textHeight);
    cairo_set_source_rgb(cairo, 1, 1, 1);
    cairo_rectangle(cairo, kLabelX, kLabelY, kLabelWidth, kLabelHeight);
    cairo_clip(cairo);
    // Centres the text in its box: a height of 18 starts at 11 + (20 - 18) / 2 = 12.
    cairo_move_to(cairo, kLabelX, kLabelY + (kLabelHeight - textHeight) / 2);
    pango_cairo_show_layout(cairo, label_);
}

bool GtkFloatingPanel::isTranslucent() const {
    // A compositor blends windows that have an alpha channel.
    GdkScreen* screen = gtk_widget_get_screen(window_);
    return gdk_screen_is_composited(screen) && gtk_widget_get_visual(window_) == gdk_screen_get_rgba_visual(screen);
}

void GtkFloatingPanel::applyOutline() {
    const bool translucent = isTranslucent();
    if (translucent) {
        // A null region removes an earlier mask; the alpha channel shapes the ends instead.
        gtk_widget_shape_combine_region(window_, nullptr);
        return;
    }
    cairo_region_t* outline = outlineRegion(int(size_.width), int(size_.height));
    gtk_widget_shape_combine_region(window_, outline);
    cairo_region_destroy(outline);
}

// Brings the timer in line with pulse_ and onScreen_, so it is called after either changes. An id
// of 0 means no timer, which keeps repeated calls from adding a second one.
void GtkFloatingPanel::updatePulseTimer() {
    const bool wanted = pulse_ && onScreen_;
    if (wanted && pulseTimer_ == 0) {
        pulseTimer_ = g_timeout_add(kPulseFrameMillis, onPulseTick, this);
    } else if (!wanted && pulseTimer_ != 0) {
        g_source_remove(pulseTimer_);
        pulseTimer_ = 0;
    }
}

double GtkFloatingPanel::dotOpacity() const {
    if (!pulse_) return 1;
    return opacityAt(*pulse_, double(g_get_monotonic_time() - pulseStartMicros_) / G_USEC_PER_SEC);
}

void GtkFloatingPanel::redrawDot() {
    // A frame only when the dot would look different.
    if (int(std::lround(dotOpacity() * 255)) == drawnDotAlpha_) return;
    gtk_widget_queue_draw_area(window_, kDot.x, kDot.y, kDot.width, kDot.height);
}

}  // namespace hark
