#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/startup.h"
#include "platform/linux/a11y/atspi_accessibility.h"
#include "host/usage.h"
#include "platform/linux/clipboard/data_control_pasteboard.h"
#include "platform/linux/clipboard/gtk_pasteboard.h"
#include "platform/linux/clipboard/mutter_pasteboard.h"
#include "platform/linux/keystroke/fake_input_poster.h"
#include "platform/linux/keystroke/mutter_keystroke_poster.h"
#include "platform/linux/keystroke/sway_focus.h"
#include "platform/linux/keystroke/terminal_classes.h"
#include "platform/linux/keystroke/virtual_keyboard_poster.h"
#include "platform/linux/keystroke/xtest_keystroke_poster.h"
#include "platform/linux/process/fd_line_input.h"
#include "platform/linux/process/fd_standard_output.h"
#include "platform/linux/process/glib_main_queue.h"
#include "platform/linux/process/glibc_memory.h"
#include "platform/linux/process/gtk_application.h"
#include "platform/linux/process/linux_permissions.h"
#include "platform/linux/process/quiet_logging.h"
#include "platform/linux/process/session_bus.h"
#include "platform/linux/wayland/mutter_remote_desktop.h"
#include "platform/linux/richtext/linux_rich_text.h"
#include "platform/linux/sound/linux_sound.h"
#include "platform/linux/window/gtk_desktop.h"
#include "platform/linux/xinput/display_connection.h"

namespace {

// Start-up waits at most this long for each of the X server and the session
// bus, so the first line comes within about a second whatever they do.
constexpr std::chrono::milliseconds kDisplayDeadline{400};
constexpr std::chrono::milliseconds kBusDeadline{600};

bool waylandSession() {
    const char* display = std::getenv("WAYLAND_DISPLAY");
    return display && *display;
}

bool swayFocusIsTerminal() {
    const std::optional<std::string> application = hark::swayFocusedApplication();
    return application && hark::isTerminalClass(*application, *application);
}

// The paste chord in a Wayland session: a virtual keyboard where the
// compositor offers one (wlroots), KWin's fake input where it lets this
// executable use it.
std::unique_ptr<hark::KeystrokePoster> waylandKeystrokePoster() {
    if (auto poster = hark::VirtualKeyboardPoster::connect(&swayFocusIsTerminal)) return poster;
    return hark::FakeInputPoster::connect();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], hark::DataControlPasteboard::kKeeperArgument) == 0) {
        return hark::DataControlPasteboard::runKeeper();
    }
    const std::vector<std::string> arguments(argv, argv + argc);
    if (const std::optional<std::string> text = hark::informationRequested(arguments)) {
        hark::FdStandardOutput().write(*text);
        return 0;
    }

    hark::silenceLibraryLogging();
    hark::preventBusAutolaunch();
    hark::FdStandardOutput standardOutput;
    hark::FdLineInput lineInput;
    hark::GlibMainQueue mainQueue;
    hark::DisplayConnection display(kDisplayDeadline);
    hark::LinuxPermissions permissions(display, kBusDeadline);
    hark::GtkApplication application(display);
    hark::AtspiAccessibility accessibility;
    hark::GtkDesktop desktop;
    hark::LinuxSound sound;
    hark::GlibcMemory memory;
    // In a Wayland session the clipboard and the paste chord go through the
    // compositor; the X ones reach only Xwayland's windows.
    hark::GtkPasteboard xPasteboard;
    std::unique_ptr<hark::Pasteboard> waylandPasteboard;
    hark::XTestKeystrokePoster xKeystrokePoster;
    std::unique_ptr<hark::KeystrokePoster> waylandPoster;
    std::unique_ptr<hark::MutterRemoteDesktop> gnomeSession;
    if (waylandSession()) {
        waylandPasteboard = hark::DataControlPasteboard::connect();
        waylandPoster = waylandKeystrokePoster();
        // GNOME: neither protocol; its compositor's remote-desktop session.
        if (!waylandPasteboard && !waylandPoster && (gnomeSession = hark::MutterRemoteDesktop::start())) {
            waylandPasteboard = std::make_unique<hark::MutterPasteboard>(*gnomeSession);
            waylandPoster = std::make_unique<hark::MutterKeystrokePoster>(*gnomeSession);
        }
    }
    hark::Pasteboard& pasteboard = waylandPasteboard ? static_cast<hark::Pasteboard&>(*waylandPasteboard)
                                                     : static_cast<hark::Pasteboard&>(xPasteboard);
    hark::KeystrokePoster& keystrokePoster =
        waylandPoster ? *waylandPoster : static_cast<hark::KeystrokePoster&>(xKeystrokePoster);
    application.setExitWork([&pasteboard](std::function<void()> done) {
        pasteboard.keepAfterExit();
        done();
    });
    hark::LinuxRichText richText;
    hark::Platform platform{standardOutput, lineInput, mainQueue, permissions, application, accessibility,
                            desktop,        sound,     memory,    pasteboard,  richText,    keystrokePoster};
    // Start-up ends the process itself on every path.
    hark::startUp(arguments, platform);
    _exit(0);
}
