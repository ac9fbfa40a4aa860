#pragma once

// Keys and pointer clicks on the Wayland session of the test desktop, as a
// user's devices would give them, through what each compositor offers a
// client: sway a virtual keyboard (with a full keymap) and a wlroots virtual
// pointer, KWin its fake input (granted by a .desktop file naming this
// executable), mutter a RemoteDesktop session on the desktop's bus.

#include <initializer_list>
#include <memory>

#include "support/desktop_env.h"

namespace hark::testing {

class WaylandInput {
 public:
  virtual ~WaylandInput() = default;

  // An input for the desktop's compositor; throws std::runtime_error when
  // the desktop is not a Wayland session or the compositor refuses.
  static std::unique_ptr<WaylandInput> open(const DesktopEnv& desktop);

  // Presses or releases a key, by its Linux evdev code (KEY_A is 30).
  virtual void key(unsigned code, bool down) = 0;
  // Moves the pointer to (x, y) of the compositor's layout (all monitors).
  virtual void moveTo(int x, int y) = 0;
  // Presses or releases the left button where the pointer is.
  virtual void button(bool down) = 0;

  void tap(unsigned code);
  // Presses the codes in order, releases them in reverse.
  void chord(std::initializer_list<unsigned> codes);
  // moveTo, then a press and release. On mutter a client must have seen the
  // pointer enter before the press reaches it: a test whose window is in its
  // own process serves GTK between moveTo and button instead.
  void click(int x, int y);
};

}  // namespace hark::testing
