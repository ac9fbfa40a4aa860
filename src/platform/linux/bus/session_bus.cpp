/*
 * Locates the session bus from the environment or the runtime directory's socket, and sets
 * variables that keep libraries off a bus that isn't there.
 */
#include "platform/linux/bus/session_bus.h"

#include <cstdlib>

#include <sys/stat.h>

namespace hark {

std::optional<std::string> sessionBusAddress() {
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return address;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        const std::string socket = std::string(runtime) + "/bus";
        struct stat info {};
        // An ordinary file at that path doesn't count; it must be a socket.
        if (stat(socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) return "unix:path=" + socket;
    }
    return std::nullopt;
}

void preventBusAutolaunch() {
    if (sessionBusAddress()) return;
    setenv("DBUS_SESSION_BUS_ADDRESS", "", 1);
    keepToolkitOffTheBus();
}

// Toolkits read this while starting, so it must be set before they initialise.
void keepToolkitOffTheBus() { setenv("NO_AT_BRIDGE", "1", 1); }

}  // namespace hark
