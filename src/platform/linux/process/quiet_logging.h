#pragma once

namespace hark {

// Standard error stays silent: GLib, GTK and Xlib would otherwise print
// warnings and messages there.
void silenceLibraryLogging();

// The exit status when the X display goes away under the running process:
// the session is over.
inline constexpr int kDisplayLostStatus = 4;

// Makes the loss of any X connection end the process at once with
// kDisplayLostStatus and no word. GTK installs a handler of its own when it
// opens its display: call this again after that.
void exitQuietlyWhenDisplayIsLost();

}  // namespace hark
