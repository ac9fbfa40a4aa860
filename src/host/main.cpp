#include <string>
#include <vector>

#include "host/startup.h"
#include "platform/linux/clipboard/gtk_pasteboard.h"
#include "platform/linux/keystroke/xtest_keystroke_poster.h"
#include "platform/linux/process/fd_line_input.h"
#include "platform/linux/process/fd_standard_output.h"
#include "platform/linux/process/glib_main_queue.h"
#include "platform/linux/process/gtk_application.h"
#include "platform/linux/process/linux_permissions.h"
#include "platform/linux/process/quiet_logging.h"
#include "platform/linux/process/session_bus.h"
#include "platform/linux/richtext/linux_rich_text.h"

int main(int argc, char** argv) {
    hark::silenceLibraryLogging();
    hark::preventBusAutolaunch();
    hark::FdStandardOutput standardOutput;
    hark::FdLineInput lineInput;
    hark::GlibMainQueue mainQueue;
    hark::LinuxPermissions permissions;
    hark::GtkApplication application;
    hark::GtkPasteboard pasteboard;
    application.beforeExit = [&pasteboard] { pasteboard.keepAfterExit(); };
    hark::Platform platform{standardOutput, lineInput, mainQueue, permissions, application};
    hark::LinuxRichText richText;
    hark::XTestKeystrokePoster keystrokePoster;
    platform.pasteboard = &pasteboard;
    platform.richText = &richText;
    platform.keystrokePoster = &keystrokePoster;
    return hark::startUp(std::vector<std::string>(argv, argv + argc), platform);
}
