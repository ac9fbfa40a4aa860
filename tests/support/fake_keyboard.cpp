/*
 * Plays key events on one of the X server's own slave keyboards through XTEST's per-device call.
 * The constructor picks and opens the device and reads its key names into a map; press, release
 * and tap look a name up there and pass the keycode to send. That method also keeps the set of
 * keycodes still down, which the destructor releases before it closes the connection.
 */
#include "support/fake_keyboard.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>

#include <memory>
#include <tuple>
#include <stdexcept>

#include "support/x_error_trap.h"

namespace hark::testing {
namespace {

// XKB key names are four-byte fields with no terminator when full: "RALT" uses all four bytes,
// while a shorter name ends at its first NUL.
std::string keyName(const char (&name)[XkbKeyNameLength]) {
  std::string text(name, XkbKeyNameLength);
  return text.substr(0, text.find('\0'));
}

// The index-th of the server's own slave keyboards: enabled, and not the
// XTEST one.
std::pair<int, std::string> findPhysicalKeyboard(Display* display, int index) {
  int count = 0;
  std::unique_ptr<XIDeviceInfo, decltype(&XIFreeDeviceInfo)> devices(
      XIQueryDevice(display, XIAllDevices, &count), &XIFreeDeviceInfo);
  std::string seen;
  for (int i = 0; i < count; ++i) {
    const XIDeviceInfo& device = devices.get()[i];
    std::string name = device.name;
    // Names are gathered from devices that don't match too, so that the error can list what the
    // server has.
    seen += " '" + name + "'";
    // The countdown comes last in the condition, so only matching devices lower it: with index 1,
    // the first match makes it 0 and the second is returned.
    if (device.use == XISlaveKeyboard && device.enabled && name.find("XTEST") == std::string::npos &&
        index-- == 0) {
      return {device.deviceid, name};
    }
  }
  throw std::runtime_error("FakeKeyboard: too few physical slave keyboards among the devices" + seen);
}

std::map<std::string, int, std::less<>> keycodesByName(Display* display, int deviceId) {
  // Passing True frees the whole description, names included, whatever the mask, and the deleter
  // runs on the throw below as well.
  std::unique_ptr<XkbDescRec, void (*)(XkbDescPtr)> keyboard(
      XkbGetMap(display, 0, static_cast<unsigned>(deviceId)),
      [](XkbDescPtr k) { XkbFreeKeyboard(k, 0, True); });
  if (!keyboard || XkbGetNames(display, XkbKeyNamesMask | XkbKeyAliasesMask, keyboard.get()) != Success ||
      keyboard->names == nullptr || keyboard->names->keys == nullptr) {
    throw std::runtime_error("FakeKeyboard: cannot read the XKB key names");
  }
  std::map<std::string, int, std::less<>> keycodes;
  for (int code = keyboard->min_key_code; code <= keyboard->max_key_code; ++code) {
    std::string name = keyName(keyboard->names->keys[code].name);
    if (!name.empty()) keycodes.emplace(name, code);
  }
  // Aliases come after the real names because they are resolved through the map. As emplace keeps
  // an existing entry, a real name wins over an alias spelt the same; an alias of an unknown key
  // is dropped.
  for (int i = 0; i < keyboard->names->num_key_aliases; ++i) {
    const XkbKeyAliasRec& alias = keyboard->names->key_aliases[i];
    auto real = keycodes.find(keyName(alias.real));
    if (real != keycodes.end()) keycodes.emplace(keyName(alias.alias), real->second);
  }
  return keycodes;
}

}  // namespace

FakeKeyboard::FakeKeyboard(const std::string& displayName, int index) {
  display_ = XOpenDisplay(displayName.c_str());
  if (display_ == nullptr) throw std::runtime_error("FakeKeyboard: cannot open display " + displayName);
  XErrorTrap trap(display_);
  try {
    int opcode = 0;
    int event = 0;
    int error = 0;
    int major = 2;
    int minor = 2;
    // The version numbers are input as well as output: they announce that this client speaks
    // XInput 2.2, which has to happen before other XInput 2 requests.
    if (!XQueryExtension(display_, "XInputExtension", &opcode, &event, &error) ||
        XIQueryVersion(display_, &major, &minor) != Success) {
      throw std::runtime_error("FakeKeyboard: " + displayName + " has no XInput 2");
    }
    if (!XTestQueryExtension(display_, &event, &error, &major, &minor)) {
      throw std::runtime_error("FakeKeyboard: " + displayName + " has no XTEST");
    }
    std::tie(deviceId_, deviceName_) = findPhysicalKeyboard(display_, index);
    device_ = XOpenDevice(display_, static_cast<XID>(deviceId_));
    trap.check("FakeKeyboard: opening device '" + deviceName_ + "'");
    if (device_ == nullptr) throw std::runtime_error("FakeKeyboard: cannot open device '" + deviceName_ + "'");
    keycodes_ = keycodesByName(display_, deviceId_);
    trap.check("FakeKeyboard: reading the key names");
  } catch (...) {
    // A constructor that throws gets no destructor call, so what was opened so far is closed here,
    // the device before the connection it belongs to.
    if (device_ != nullptr) XCloseDevice(display_, device_);
    XCloseDisplay(display_);
    throw;
  }
}

// If the server is gone, nothing is held any more and the trap keeps Xlib quiet.
FakeKeyboard::~FakeKeyboard() {
  XErrorTrap trap(display_);
  for (int code : held_) {
    XTestFakeDeviceKeyEvent(display_, device_, static_cast<unsigned>(code), False, nullptr, 0, CurrentTime);
  }
  XCloseDevice(display_, device_);
  XCloseDisplay(display_);
}

int FakeKeyboard::keycode(std::string_view keyName) const {
  auto found = keycodes_.find(keyName);
  if (found == keycodes_.end()) {
    throw std::invalid_argument("FakeKeyboard: no key named " + std::string(keyName));
  }
  return found->second;
}

void FakeKeyboard::send(int code, bool down) {
  XErrorTrap trap(display_);
  // No axis values are passed, and the last argument is a delay in milliseconds: CurrentTime is 0,
  // so the event is due at once.
  XTestFakeDeviceKeyEvent(display_, device_, static_cast<unsigned>(code), down ? True : False, nullptr, 0,
                          CurrentTime);
  trap.check("FakeKeyboard: key " + std::to_string(code) + (down ? " down" : " up"));
  if (down) {
    // A set holds each code once, so pressing a held key again still leads to a single release on
    // destruction.
    held_.insert(code);
  } else {
    held_.erase(code);
  }
}

void FakeKeyboard::press(std::string_view keyName) { send(keycode(keyName), true); }
void FakeKeyboard::release(std::string_view keyName) { send(keycode(keyName), false); }

void FakeKeyboard::tap(std::string_view keyName) {
  // Looked up before anything is sent, so an unknown name throws without leaving a key down.
  int code = keycode(keyName);
  send(code, true);
  send(code, false);
}

}  // namespace hark::testing
