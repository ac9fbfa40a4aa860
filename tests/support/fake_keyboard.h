#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/XInput.h>

#include <map>
#include <set>
#include <string>
#include <string_view>

namespace hark::testing {

// A fake physical keyboard: presses and releases keys on one of the X
// server's own keyboard devices (in Xvfb "Xvfb keyboard"), not on the XTEST
// device, so XInput 2 raw events carry that device as their source, as a
// real key would. Keys are named by their XKB key name ("RALT", "RWIN", "LFSH",
// "AC01" for the key of 'a' in us), whatever the layout makes of them.
// Releases, when destroyed, every key it still holds (unless told to leave
// them held).
class FakeKeyboard {
 public:
  // The `index`-th such keyboard of the server (a nested Xephyr can have
  // several). Throws std::runtime_error if the display cannot be opened or
  // has no such device. Xlib prints nothing.
  explicit FakeKeyboard(const std::string& displayName, int index = 0);
  ~FakeKeyboard();
  FakeKeyboard(const FakeKeyboard&) = delete;
  FakeKeyboard& operator=(const FakeKeyboard&) = delete;

  // Each returns once the server has processed the event; they throw
  // std::invalid_argument for an unknown key name.
  void press(std::string_view keyName);
  void release(std::string_view keyName);
  void tap(std::string_view keyName);
  // Keys held now stay held on the server after this keyboard is destroyed
  // (for a command that presses a key and exits).
  void leaveHeld() { held_.clear(); }

  int keycode(std::string_view keyName) const;
  // The XInput device the events come from.
  int deviceId() const { return deviceId_; }
  const std::string& deviceName() const { return deviceName_; }

 private:
  void send(int keycode, bool down);

  Display* display_ = nullptr;
  XDevice* device_ = nullptr;
  int deviceId_ = -1;
  std::string deviceName_;
  std::map<std::string, int, std::less<>> keycodes_;
  std::set<int> held_;
};

}  // namespace hark::testing
