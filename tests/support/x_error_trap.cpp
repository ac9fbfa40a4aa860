/*
 * Keeps the live traps on a linked stack, newest first, so that the static handlers, which Xlib
 * calls without an object, can find the trap for the failing display. A handler only notes the
 * failure there; check() later turns it into an exception. Traps must be destroyed in reverse
 * order of creation, since each one puts back what it found.
 */
#include "support/x_error_trap.h"

#include <stdexcept>

namespace hark::testing {
namespace {

XErrorTrap* innermost = nullptr;

void ignoreLostConnection(Display*, void*) {}

}  // namespace

XErrorTrap::XErrorTrap(Display* display)
    : display_(display),
      outer_(innermost),
      previousError_(XSetErrorHandler(&XErrorTrap::onError)),
      previousIOError_(XSetIOErrorHandler(&XErrorTrap::onIOError)) {
  // Xlib calls the exit handler after the I/O error handler returns, and the default one ends the
  // process.
  XSetIOErrorExitHandler(display, &ignoreLostConnection, nullptr);
  innermost = this;
}

XErrorTrap::~XErrorTrap() {
  innermost = outer_;
  XSetErrorHandler(previousError_);
  XSetIOErrorHandler(previousIOError_);
}

int XErrorTrap::onError(Display* display, XErrorEvent* event) {
  for (XErrorTrap* trap = innermost; trap != nullptr; trap = trap->outer_) {
    if (trap->display_ != display) continue;
    if (!trap->failed_) {
      char text[256] = {};
      XGetErrorText(display, event->error_code, text, sizeof text);
      trap->failed_ = true;
      trap->description_ = std::string(text) + " (request " + std::to_string(event->request_code) +
                           "." + std::to_string(event->minor_code) + ")";
    }
    return 0;
  }
  // An inner trap's saved handler is normally onError itself, so calling it would recurse.
  XErrorTrap* outermost = innermost;
  while (outermost->outer_ != nullptr) outermost = outermost->outer_;
  return outermost->previousError_ != nullptr ? outermost->previousError_(display, event) : 0;
}

int XErrorTrap::onIOError(Display* display) {
  for (XErrorTrap* trap = innermost; trap != nullptr; trap = trap->outer_) {
    if (trap->display_ == display) {
      trap->connectionLost_ = true;
      return 0;
    }
  }
  XErrorTrap* outermost = innermost;
  while (outermost->outer_ != nullptr) outermost = outermost->outer_;
  return outermost->previousIOError_ != nullptr ? outermost->previousIOError_(display) : 0;
}

void XErrorTrap::check(const std::string& what) {
  // XSync delivers pending errors first, and may itself lose the connection.
  if (!connectionLost_) XSync(display_, False);
  if (connectionLost_) throw std::runtime_error(what + ": lost the connection to the X server");
  if (failed_) throw std::runtime_error(what + ": " + description_);
}

}  // namespace hark::testing
