// The rig every desktop test stands on: a real X server with XInput 2.2 and
// a window manager, a private session bus that can start the accessibility
// bus, a sound server whose default source is the virtual microphone, and a
// fake keyboard whose keys look physical to an XInput 2 listener.

// gtest before X11: Xlib's macros (None, Bool...) break gtest's headers.
#include <gtest/gtest.h>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>
#include <poll.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/desktop_env.h"
#include "support/fake_keyboard.h"
#include "support/x_error_trap.h"

namespace hark::testing {
namespace {

using namespace std::chrono_literals;

struct DisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

DisplayPtr openDesktopDisplay() {
  DisplayPtr display(XOpenDisplay(requireDesktop().display().c_str()));
  if (!display) throw std::runtime_error("cannot open display " + requireDesktop().display());
  return display;
}

struct RawKey {
  int type;
  int keycode;
  // The device the key came from, as opposed to the master device the event is delivered through.
  int sourceId;
};

// Raw key events of all master devices on the root window, as the process's
// keyboard watch selects them.
class RawKeyListener {
 public:
  // Build the listener before pressing any key: the server sends raw events only to clients that
  // have already selected them, so earlier presses are lost.
  RawKeyListener() : display_(openDesktopDisplay()), trap_(display_.get()) {
    int event = 0;
    int error = 0;
    if (!XQueryExtension(display_.get(), "XInputExtension", &opcode_, &event, &error)) {
      throw std::runtime_error("no XInputExtension");
    }
    // In: the version this client speaks, which the server must be told before other XInput 2
    // requests. Out: the version the server settles on.
    int major = 2;
    int minor = 2;
    XIQueryVersion(display_.get(), &major, &minor);
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
    // Only master devices are selected. Selecting all devices would also report the slave's copy
    // of each key, and a single press would then arrive twice.
    XIEventMask mask{XIAllMasterDevices, sizeof bits, bits};
    XISelectEvents(display_.get(), DefaultRootWindow(display_.get()), &mask, 1);
    // XISelectEvents only queues a request, so a refusal by the server comes back later as an X
    // error and not through its return value.
    trap_.check("selecting raw key events");
  }

  // Returns the next raw key event, or nullopt once the timeout has run out. Events of other kinds
  // are skipped without extending the wait, because the deadline is fixed on entry.
  std::optional<RawKey> next(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      // Drain Xlib's queue before polling: events already read from the socket no longer make it
      // readable, so poll could sleep while one is waiting here.
      while (XPending(display_.get()) > 0) {
        XEvent event;
        XNextEvent(display_.get(), &event);
        XGenericEventCookie* cookie = &event.xcookie;
        // XGetEventData comes last so that it runs only for this extension's events. Once it
        // succeeds, the cookie's data must be released with XFreeEventData.
        if (cookie->type != GenericEvent || cookie->extension != opcode_ ||
            !XGetEventData(display_.get(), cookie)) {
          continue;
        }
        auto* raw = static_cast<XIRawEvent*>(cookie->data);
        // Copy the fields out first, since raw points into memory that the next call frees.
        RawKey key{cookie->evtype, raw->detail, raw->sourceid};
        XFreeEventData(display_.get(), cookie);
        return key;
      }
      // Recomputed on each round, so a wake-up for an unrelated event leaves only the remaining
      // time. Less than a millisecond rounds down to 0 and ends the wait.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd readable{ConnectionNumber(display_.get()), POLLIN, 0};
      poll(&readable, 1, static_cast<int>(left.count()));
    }
  }

 private:
  DisplayPtr display_;
  XErrorTrap trap_;
  int opcode_ = 0;
};

std::string deviceName(Display* display, int deviceId) {
  int count = 0;
  XIDeviceInfo* info = XIQueryDevice(display, deviceId, &count);
  // The name is copied into a string because XIFreeDeviceInfo releases the original.
  std::string name = count == 1 ? info->name : "";
  XIFreeDeviceInfo(info);
  return name;
}

struct Finished {
  int status;
  std::string out;
  std::string err;
};

// Runs a program with the desktop's environment and an already closed stdin, so one that reads
// input sees its end. Only a program still running after 20 seconds throws; a failing exit status
// is returned for the caller to check.
Finished runInDesktop(const std::vector<std::string>& argv) {
  ChildProcess child(argv, childEnvironment(requireDesktop()));
  child.closeStdin();
  auto status = child.waitExit(20s);
  if (!status) throw std::runtime_error(argv[0] + " did not finish");
  return {*status, child.readAllStdout(), child.readAllStderr()};
}

TEST(VirtualDesktop, XServerOffersXInput22AndRunsAWindowManager) {
  DisplayPtr display = openDesktopDisplay();
  int major = 2;
  int minor = 2;
  ASSERT_EQ(XIQueryVersion(display.get(), &major, &minor), Success);
  // Folds the version into one number so that later major versions pass too: 2.2 gives 202, 2.0
  // gives 200 and fails, 3.0 gives 300.
  EXPECT_GE(major * 100 + minor, 202);

  Atom check = XInternAtom(display.get(), "_NET_SUPPORTING_WM_CHECK", False);
  Atom type = None;
  int format = 0;
  unsigned long items = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  // A missing property is still Success, with zero items. So the item count below, not this
  // result, shows that a window manager has set its check window on the root.
  ASSERT_EQ(XGetWindowProperty(display.get(), DefaultRootWindow(display.get()), check, 0, 1, False, XA_WINDOW,
                               &type, &format, &items, &after, &data),
            Success);
  EXPECT_EQ(items, 1u) << "no EWMH window manager on " << requireDesktop().display();
  XFree(data);
}

TEST(VirtualDesktop, SessionBusStartsThePrivateAccessibilityBus) {
  Finished reply = runInDesktop({"dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus",
                                 "/org/a11y/bus", "org.a11y.Bus.GetAddress"});
  ASSERT_EQ(reply.status, 0) << reply.err;
  // The closing slash keeps a sibling directory whose name merely starts the same from matching.
  EXPECT_NE(reply.out.find("unix:path=" + requireDesktop().at("XDG_RUNTIME_DIR") + "/"), std::string::npos)
      << "the accessibility bus is not inside the desktop's runtime dir: " << reply.out;
}

TEST(VirtualDesktop, VirtualMicrophoneIsTheDefaultSource) {
  Finished info = runInDesktop({"pactl", "info"});
  ASSERT_EQ(info.status, 0) << info.err;
  // The newlines on both sides pin the whole line, so a longer source name beginning with vmic
  // does not match.
  EXPECT_NE(info.out.find("\nDefault Source: vmic\n"), std::string::npos) << info.out;
  Finished sources = runInDesktop({"pactl", "list", "short", "sources"});
  // The short list separates its columns with tabs, so this matches the exact name and not, say, a
  // name that only contains vmic.
  EXPECT_NE(sources.out.find("\tvmic\t"), std::string::npos) << sources.out;
}

TEST(VirtualDesktop, SoundPlayedIntoTheMicSinkIsRecordedFromVmic) {
  const std::vector<std::string> format = {"--raw", "--format=s16le", "--rate=48000", "--channels=1"};
  std::vector<std::string> record = {"parec", "-d", "vmic"};
  record.insert(record.end(), format.begin(), format.end());
  std::vector<std::string> play = {"pacat", "--playback", "-d", "mic"};
  play.insert(play.end(), format.begin(), format.end());

  // The recorder is started before the player so that it has the best chance to catch the tone
  // from its beginning.
  ChildProcess recorder(record, childEnvironment(requireDesktop()));
  ChildProcess player(play, childEnvironment(requireDesktop()));
  std::vector<std::int16_t> tone(48000 * 3);
  // A square wave: 24 samples high, then 24 low, make a period of 48 samples, which is 1000 Hz at
  // 48000 samples a second.
  for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = (i / 24) % 2 == 0 ? 16000 : -16000;
  ASSERT_TRUE(player.writeStdin({reinterpret_cast<const char*>(tone.data()), tone.size() * 2}));
  player.closeStdin();
  ASSERT_EQ(player.waitExit(30s), 0) << player.readAllStderr();
  // Recording has no end of its own, so the recorder is stopped by a signal once the player has
  // exited.
  recorder.sendSignal(SIGTERM);
  ASSERT_TRUE(recorder.waitExit(10s).has_value());

  std::string recorded = recorder.readAllStdout();
  std::size_t loud = 0;
  for (std::size_t i = 0; i + 1 < recorded.size(); i += 2) {
    std::int16_t sample;
    std::memcpy(&sample, recorded.data() + i, 2);
    // Half the tone's amplitude of 16000: silence and faint noise stay below it, while the tone
    // passes even if somewhat quieter.
    if (std::abs(sample) > 8000) ++loud;
  }
  // Three seconds were played and more than one second of loud samples is enough, which leaves
  // room for a recorder that connects late.
  EXPECT_GT(loud, 48000u) << "recorded " << recorded.size() << " bytes, " << loud << " loud samples";
}

TEST(VirtualDesktop, FakeRightAltArrivesAsRawKeyFromThePhysicalKeyboard) {
  RawKeyListener listener;
  FakeKeyboard keyboard(requireDesktop().display());
  DisplayPtr display = openDesktopDisplay();
  int rightAlt = keyboard.keycode("RALT");
  // The key must give Alt_R in the desktop's layout; layouts that use it as AltGr give another
  // keysym.
  EXPECT_EQ(XkbKeycodeToKeysym(display.get(), static_cast<KeyCode>(rightAlt), 0, 0), XK_Alt_R);
  // The X server names its own devices for synthetic input with XTEST, so such a name would mean
  // the key does not look physical.
  EXPECT_EQ(deviceName(display.get(), keyboard.deviceId()).find("XTEST"), std::string::npos);

  keyboard.press("RALT");
  auto down = listener.next(5s);
  // Released before any assertion on the press, as a failing ASSERT leaves the test at once and
  // would otherwise leave Alt held down.
  keyboard.release("RALT");
  auto up = listener.next(5s);

  ASSERT_TRUE(down.has_value());
  EXPECT_EQ(down->type, XI_RawKeyPress);
  EXPECT_EQ(down->keycode, rightAlt);
  EXPECT_EQ(down->sourceId, keyboard.deviceId());
  ASSERT_TRUE(up.has_value());
  EXPECT_EQ(up->type, XI_RawKeyRelease);
  EXPECT_EQ(up->keycode, rightAlt);
  EXPECT_EQ(up->sourceId, keyboard.deviceId());
  // Asked for after both transitions were taken from the queue, so a duplicate or auto-repeated
  // event would turn up here.
  EXPECT_FALSE(listener.next(100ms).has_value()) << "one key press must give one raw event per transition";
}

}  // namespace
}  // namespace hark::testing
