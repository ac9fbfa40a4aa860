#include "platform/linux/linux_platform.h"

#include <glib.h>

#include <cstdlib>

#include "platform/linux/a11y/atspi_accessibility.h"
#include "platform/linux/a11y/atspi_frontmost.h"
#include "platform/linux/a11y/x11_frontmost.h"
#include "platform/linux/clipboard/data_control_pasteboard.h"
#include "platform/linux/clipboard/gtk_pasteboard.h"
#include "platform/linux/clipboard/mutter_pasteboard.h"
#include "platform/linux/clipboard/unavailable_pasteboard.h"
#include "platform/linux/keyboard/wayland_key_source.h"
#include "platform/linux/keystroke/fake_input_poster.h"
#include "platform/linux/keystroke/mutter_keystroke_poster.h"
#include "platform/linux/keystroke/focused_terminal.h"
#include "platform/linux/keystroke/unavailable_keystroke_poster.h"
#include "platform/linux/keystroke/virtual_keyboard_poster.h"
#include "platform/linux/keystroke/xtest_keystroke_poster.h"
#include "platform/linux/process/gtk_application.h"
#include "platform/linux/process/linux_permissions.h"
#include "platform/linux/process/silent_event_tap.h"
#include "platform/linux/wayland/mutter_remote_desktop.h"
#include "platform/linux/wayland/wayland_connection.h"
#include "platform/linux/window/gtk_desktop.h"
#include "platform/linux/x11/display_connection.h"
#include "platform/linux/x11/xi2_event_tap.h"

namespace hark {

LinuxPlatform::LinuxPlatform() {
    wayland_ = WaylandConnection::open(kDisplayDeadline);
    if (wayland_) {
        buildWayland();
    } else {
        buildX11();
    }
    platform_.reset(new Platform{standardOutput_, lineInput_, mainQueue_, *permissions_, *application_,
                                 *accessibility_, *desktop_, sound_, memory_, *pasteboard_, richText_,
                                 *keystrokePoster_});
}

LinuxPlatform::~LinuxPlatform() = default;

void LinuxPlatform::buildX11() {
    display_ = std::make_unique<DisplayConnection>(kDisplayDeadline);
    DisplayConnection& display = *display_;
    permissions_ = std::make_unique<LinuxPermissions>([&display] { return display.display() != nullptr; },
                                                      kBusDeadline);
    auto application = std::make_unique<GtkApplication>(
        [&display](TapCallback callback) { return Xi2EventTap::create(display, std::move(callback)); });
    accessibility_ = std::make_unique<AtspiAccessibility>(std::make_unique<X11Frontmost>());
    desktop_ = std::make_unique<GtkDesktop>();
    pasteboard_ = std::make_unique<GtkPasteboard>();
    auto keystrokePoster = std::make_unique<XTestKeystrokePoster>();
    // The key lent for "v" on a layout without it goes back, whatever else
    // the exit did not get to.
    application->lastly = [poster = keystrokePoster.get()] { poster->returnLentKey(); };
    application_ = std::move(application);
    keystrokePoster_ = std::move(keystrokePoster);
}

// Each service from what the compositor offers. Where it offers no way: a
// clipboard that refuses writes and reads as empty, and a paste keystroke
// that posts nothing. The keys come from the input devices or kglobalaccel;
// without either the tap is silent ("ready" says inputMonitoring false, every
// command is still served).
void LinuxPlatform::buildWayland() {
    // GTK on the compositor; X11 only for the pill through Xwayland.
    g_setenv("GDK_BACKEND", "wayland,x11", TRUE);
    KeySource keySource = [this](TapCallback callback) -> std::unique_ptr<EventTap> {
        std::unique_ptr<EventTap> tap = createWaylandKeySource(std::move(callback), kShortcutDeadline);
        keysWatched_ = tap != nullptr;
        if (!tap) return std::make_unique<SilentEventTap>();
        return tap;
    };
    permissions_ = std::make_unique<LinuxPermissions>([this] { return keysWatched_; }, kBusDeadline);
    application_ = std::make_unique<GtkApplication>(std::move(keySource));
    accessibility_ = std::make_unique<AtspiAccessibility>(
        std::make_unique<AtspiFrontmost>(AtspiAccessibility::kCallTimeoutMs));
    desktop_ = std::make_unique<GtkDesktop>(wayland_->offers("zwlr_layer_shell_v1")
                                                ? GtkDesktop::Panels::layerShell
                                                : GtkDesktop::Panels::xwaylandPopup);
    // The clipboard and the paste chord: wlroots' data control and virtual
    // keyboard, KWin's fake input; on GNOME, which offers neither, its
    // compositor's remote-desktop session.
    // Terminals take Control+Shift+V: sway names the focused window's app
    // id; elsewhere the accessibility tree names the frontmost application.
    const TerminalTest focusedIsTerminal =
        std::getenv("SWAYSOCK") ? TerminalTest(&swayFocusIsTerminal)
                                : TerminalTest([this] { return frontmostIsTerminal(*accessibility_); });
    pasteboard_ = DataControlPasteboard::connect();
    keystrokePoster_ = VirtualKeyboardPoster::connect(focusedIsTerminal);
    if (!keystrokePoster_) keystrokePoster_ = FakeInputPoster::connect(focusedIsTerminal);
    if (!pasteboard_ && !keystrokePoster_ && (gnomeSession_ = MutterRemoteDesktop::start(kBusDeadline))) {
        pasteboard_ = std::make_unique<MutterPasteboard>(*gnomeSession_);
        keystrokePoster_ = std::make_unique<MutterKeystrokePoster>(*gnomeSession_, focusedIsTerminal);
    }
    if (!pasteboard_) pasteboard_ = std::make_unique<UnavailablePasteboard>();
    if (!keystrokePoster_) keystrokePoster_ = std::make_unique<UnavailableKeystrokePoster>();
}

}  // namespace hark
