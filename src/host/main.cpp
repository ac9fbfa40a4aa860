#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "host/startup.h"
#include "platform/linux/a11y/atspi_accessibility.h"
#include "host/usage.h"
#include "platform/linux/clipboard/clipboard_keeper.h"
#include "platform/linux/clipboard/gtk_pasteboard.h"
#include "platform/linux/keystroke/xtest_keystroke_poster.h"
#include "platform/linux/process/fd_line_input.h"
#include "platform/linux/process/fd_standard_output.h"
#include "platform/linux/process/glib_main_queue.h"
#include "platform/linux/process/glibc_memory.h"
#include "platform/linux/process/gtk_application.h"
#include "platform/linux/process/linux_permissions.h"
#include "platform/linux/process/quiet_logging.h"
#include "platform/linux/process/session_bus.h"
#include "platform/linux/richtext/linux_rich_text.h"
#include "platform/linux/sound/linux_sound.h"
#include "platform/linux/window/gtk_desktop.h"
#include "platform/linux/xinput/display_connection.h"

namespace {

// Start-up waits at most this long for each of the X server and the session
// bus, so the first line comes within about a second whatever they do.
constexpr std::chrono::milliseconds kDisplayDeadline{400};
constexpr std::chrono::milliseconds kBusDeadline{600};

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && argv[1] == hark::kKeepClipboardArgument) return hark::runClipboardKeeper(argc, argv);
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
    hark::GtkPasteboard pasteboard;
    hark::LinuxRichText richText;
    hark::XTestKeystrokePoster keystrokePoster;
    application.lastly = [&keystrokePoster] { keystrokePoster.returnLentKey(); };
    hark::Platform platform{standardOutput, lineInput, mainQueue, permissions, application, accessibility,
                            desktop,        sound,     memory,    pasteboard,  richText,    keystrokePoster};
    // Start-up ends the process itself on every path.
    hark::startUp(arguments, platform);
    _exit(0);
}
