// The process itself: the platform services of the session built and handed
// to start-up.
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "host/startup.h"
#include "platform/linux/clipboard/clipboard_keeper.h"
#include "platform/linux/clipboard/keeper_spawn.h"
#include "platform/linux/process/exit_signals.h"
#include "platform/linux/linux_platform.h"
#include "platform/linux/process/quiet_logging.h"
#include "platform/linux/bus/session_bus.h"

// Loaded and called by the executable (main.cpp), which has answered
// --help and --version already.
extern "C" int hark_process_main(int argc, char** argv) {
    if (argc > 1 && argv[1] == hark::kKeepClipboardArgument) {
        return hark::runClipboardKeeper(std::vector<std::string>(argv + 2, argv + argc));
    }
    // Takes the signals over from the executable's handler: a signal at any
    // point of start-up still ends the process with 128 + its number.
    hark::installExitSignals();
    const std::vector<std::string> arguments(argv, argv + argc);

    hark::silenceLibraryLogging();
    hark::preventBusAutolaunch();
    // The X11 or the Wayland set of services, for the session the process
    // runs in.
    hark::LinuxPlatform services;
    // Start-up ends the process itself on every path.
    hark::startUp(arguments, services.platform());
    _exit(0);
}
