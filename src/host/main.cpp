#include <unistd.h>

#include <string>
#include <vector>

#include "host/startup.h"
#include "host/usage.h"
#include "platform/linux/process/fd_standard_output.h"
#include "platform/linux/process/linux_platform.h"
#include "platform/linux/process/quiet_logging.h"
#include "platform/linux/process/session_bus.h"

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv, argv + argc);
    if (const std::optional<std::string> text = hark::informationRequested(arguments)) {
        hark::FdStandardOutput().write(*text);
        return 0;
    }

    hark::silenceLibraryLogging();
    hark::preventBusAutolaunch();
    // The X11 or the Wayland set of services, for the session the process
    // runs in.
    hark::LinuxPlatform services;
    // Start-up ends the process itself on every path.
    hark::startUp(arguments, services.platform());
    _exit(0);
}
