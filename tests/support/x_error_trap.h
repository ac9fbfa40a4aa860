#pragma once

#include <X11/Xlib.h>

#include <string>

namespace hark::testing {

// While alive, Xlib protocol errors on `display` are recorded instead of
// printed, and an I/O error (the server went away) neither prints nor exits
// the process. Errors of other displays go to the handler installed before.
// Xlib's handlers are process-wide: use from one thread at a time.
class XErrorTrap {
 public:
  explicit XErrorTrap(Display* display);
  ~XErrorTrap();
  XErrorTrap(const XErrorTrap&) = delete;
  XErrorTrap& operator=(const XErrorTrap&) = delete;

  // Round trip to the server, then throws std::runtime_error describing the
  // first error seen since the trap was set, prefixed with `what`.
  void check(const std::string& what);

 private:
  static int onError(Display* display, XErrorEvent* event);
  static int onIOError(Display* display);

  Display* display_;
  XErrorTrap* outer_;
  XErrorHandler previousError_;
  XIOErrorHandler previousIOError_;
  bool failed_ = false;
  bool connectionLost_ = false;
  std::string description_;
};

}  // namespace hark::testing
