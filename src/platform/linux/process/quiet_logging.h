#pragma once

namespace hark {

// Standard error stays silent: GLib, GTK and Xlib would otherwise print
// warnings and messages there.
void silenceLibraryLogging();

}  // namespace hark
