#pragma once

#include <optional>
#include <string>

namespace hark {

// The D-Bus session bus address from DBUS_SESSION_BUS_ADDRESS or the
// standard socket $XDG_RUNTIME_DIR/bus; nothing when the session has none.
std::optional<std::string> sessionBusAddress();

// With no session bus, GLib and libdbus (under GTK's accessibility bridge)
// would each start a bus of their own ("autolaunch") that outlives the
// process. An empty address, and no bridge, make them fail at once instead;
// without a session bus there is no accessibility bus to join anyway.
void preventBusAutolaunch();

// Keeps GTK's accessibility bridge from connecting to the buses at its
// start: used when they did not answer in time, since the bridge waits for
// them without a deadline of ours.
void keepToolkitOffTheBus();

}  // namespace hark
