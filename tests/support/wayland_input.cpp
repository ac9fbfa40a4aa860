/*
 * Sends key and pointer events to the compositor of a test desktop, with one implementation for
 * each way a compositor accepts them. WaylandInput::open picks it by session name, and tap, chord
 * and click are built from the virtual key, moveTo and button. The sway and KWin inputs each hold
 * a Connection, which collects the offered globals in its constructor and must outlive the
 * protocol objects bound through it. Their events end in a round trip, so when a call returns the
 * compositor has processed the request, though a client may not yet have seen the result.
 */
#include "support/wayland_input.h"

#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <wayland/fake-input-client-protocol.h>
#include <wayland/virtual-keyboard-unstable-v1-client-protocol.h>
#include <wayland/wlr-virtual-pointer-unstable-v1-client-protocol.h>
#include <wayland/xdg-output-unstable-v1-client-protocol.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/kwin_fake_input.h"
#include "support/mutter_remote_input.h"

namespace hark::testing {
namespace {

// The protocols carry time as 32-bit milliseconds, so the count is cut to 32 bits and wraps after
// about 49.7 days. A steady clock keeps the differences between events right when the wall clock
// is changed.
uint32_t nowMs() {
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

// A connection to the compositor with the globals the inputs bind.
class Connection {
 public:
  explicit Connection(const DesktopEnv& desktop) {
    // A full path makes libwayland ignore this process's own XDG_RUNTIME_DIR, so the connection
    // goes to the given desktop and not to the session the tests were started from.
    std::string socket = desktop.at("XDG_RUNTIME_DIR") + "/" + desktop.at("WAYLAND_DISPLAY");
    display_ = wl_display_connect(socket.c_str());
    if (display_ == nullptr) throw std::runtime_error("cannot connect to " + socket);
    registry_ = wl_display_get_registry(display_);
    // libwayland keeps the pointer to the listener and does not copy it, hence the static.
    static const wl_registry_listener listener{&Connection::global, [](void*, wl_registry*, uint32_t) {}};
    wl_registry_add_listener(registry_, &listener, this);
    // The globals are announced during this round trip. readLayout needs globals_ and outputs_
    // filled, so it can only come after.
    roundtrip();
    readLayout();
  }
  // The proxies belong to the display, so they are destroyed before it is disconnected.
  ~Connection() {
    for (wl_output* output : outputs_) wl_output_destroy(output);
    if (seat_ != nullptr) wl_seat_destroy(seat_);
    wl_registry_destroy(registry_);
    wl_display_disconnect(display_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Blocks until the compositor has handled every request sent so far. A protocol error, such as a
  // refused request, also shows up here, as a negative result that becomes an exception.
  void roundtrip() {
    if (wl_display_roundtrip(display_) < 0) {
      throw std::runtime_error("the compositor closed the connection (error " +
                               std::to_string(wl_display_get_error(display_)) + ")");
    }
  }
  void flush() { wl_display_flush(display_); }
  bool offers(const wl_interface& interface) const { return globals_.contains(interface.name); }
  // Binds at the lower of the version asked for and the one offered, since binding above the offer
  // is a protocol error: asking for 4 gives 3 from a compositor that offers 3. T must be the proxy
  // type that belongs to `interface`; the cast cannot check it.
  template <typename T>
  T* bind(const wl_interface& interface, uint32_t version) {
    auto found = globals_.find(interface.name);
    if (found == globals_.end()) {
      throw std::runtime_error(std::string("the compositor offers no ") + interface.name);
    }
    return static_cast<T*>(wl_registry_bind(registry_, found->second.first, &interface,
                                            std::min(version, found->second.second)));
  }
  wl_seat* seat() const { return seat_; }
  // The bounding box of the outputs: the layout the pointer moves in.
  int layoutWidth() const { return layout_width_; }
  int layoutHeight() const { return layout_height_; }

 private:
  static void global(void* data, wl_registry* registry, uint32_t name, const char* interface,
                     uint32_t version) {
    auto* self = static_cast<Connection*>(data);
    // Keyed by interface name, so of several globals with the same interface the last one
    // announced stays. Outputs can be several, which is why they are also bound one by one below.
    self->globals_[interface] = {name, version};
    // The first seat wins; later ones are not bound.
    if (std::strcmp(interface, "wl_seat") == 0 && self->seat_ == nullptr) {
      self->seat_ = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    } else if (std::strcmp(interface, "wl_output") == 0) {
      self->outputs_.push_back(static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, 1)));
    }
  }

  // The outputs' logical rectangles, from xdg-output (wl_output gives no
  // position on wlroots).
  void readLayout() {
    auto found = globals_.find(zxdg_output_manager_v1_interface.name);
    // Without xdg-output the layout stays 0 by 0. KwinInput does not use it, but
    // WlrootsInput::moveTo passes it as the extent of the motion.
    if (found == globals_.end()) return;
    auto* manager = static_cast<zxdg_output_manager_v1*>(
        wl_registry_bind(registry_, found->second.first, &zxdg_output_manager_v1_interface, 2));
    static const zxdg_output_v1_listener listener{
        .logical_position = [](void* data, zxdg_output_v1*, int32_t x, int32_t y) {
          auto* rect = static_cast<std::array<int, 4>*>(data);
          (*rect)[0] = x;
          (*rect)[1] = y;
        },
        .logical_size = [](void* data, zxdg_output_v1*, int32_t width, int32_t height) {
          auto* rect = static_cast<std::array<int, 4>*>(data);
          (*rect)[2] = width;
          (*rect)[3] = height;
        },
        .done = [](void*, zxdg_output_v1*) {},
        .name = [](void*, zxdg_output_v1*, const char*) {},
        .description = [](void*, zxdg_output_v1*, const char*) {},
    };
    // Sized before the loop because the listeners keep pointers to the elements; growing the
    // vector later would move them.
    std::vector<std::array<int, 4>> rects(outputs_.size());
    std::vector<zxdg_output_v1*> xdg_outputs;
    for (size_t i = 0; i < outputs_.size(); ++i) {
      xdg_outputs.push_back(zxdg_output_manager_v1_get_xdg_output(manager, outputs_[i]));
      zxdg_output_v1_add_listener(xdg_outputs.back(), &listener, &rects[i]);
    }
    // The positions and sizes arrive here. The proxies are destroyed right after, so no later
    // event can write into rects once it is gone.
    roundtrip();
    for (zxdg_output_v1* output : xdg_outputs) zxdg_output_v1_destroy(output);
    zxdg_output_manager_v1_destroy(manager);
    for (const auto& [x, y, width, height] : rects) {
      // The far edges, measured from the origin: two 1920x1080 monitors side by side have right
      // edges at 0 + 1920 and 1920 + 1920, which gives a layout of 3840 by 1080.
      layout_width_ = std::max(layout_width_, x + width);
      layout_height_ = std::max(layout_height_, y + height);
    }
  }

  wl_display* display_ = nullptr;
  wl_registry* registry_ = nullptr;
  wl_seat* seat_ = nullptr;
  std::map<std::string, std::pair<uint32_t, uint32_t>> globals_;
  std::vector<wl_output*> outputs_;
  int layout_width_ = 0;
  int layout_height_ = 0;
};

// sway: a virtual keyboard with the full "us" keymap (a sparse one makes GTK
// see Control+v and not paste) and a wlroots virtual pointer. wlroots does
// not derive the modifiers from the keys: they are sent with each key.
class WlrootsInput final : public WaylandInput {
 public:
  explicit WlrootsInput(const DesktopEnv& desktop) : connection_(desktop) {
    // Both the virtual keyboard and the virtual pointer are created for a seat, so this is checked
    // before anything else is set up.
    if (connection_.seat() == nullptr) throw std::runtime_error("the compositor has no seat");
    context_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    xkb_rule_names names{"evdev", "pc105", "us", "", ""};
    keymap_ = xkb_keymap_new_from_names(context_, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (keymap_ == nullptr) throw std::runtime_error("cannot compile the us keymap");
    state_ = xkb_state_new(keymap_);
    auto* keyboards = connection_.bind<zwp_virtual_keyboard_manager_v1>(
        zwp_virtual_keyboard_manager_v1_interface, 1);
    keyboard_ = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(keyboards, connection_.seat());
    zwp_virtual_keyboard_manager_v1_destroy(keyboards);
    // The protocol wants a keymap before the first key, so it is sent as soon as the keyboard
    // exists.
    sendKeymap();
    auto* pointers = connection_.bind<zwlr_virtual_pointer_manager_v1>(
        zwlr_virtual_pointer_manager_v1_interface, 1);
    pointer_ = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(pointers, connection_.seat());
    zwlr_virtual_pointer_manager_v1_destroy(pointers);
    connection_.roundtrip();
  }
  ~WlrootsInput() override {
    zwlr_virtual_pointer_v1_destroy(pointer_);
    zwp_virtual_keyboard_v1_destroy(keyboard_);
    // The destroy requests wait in the client's buffer until flushed; disconnecting does not send
    // them. connection_ itself is closed after this body, when the members are destroyed.
    connection_.flush();
    xkb_state_unref(state_);
    xkb_keymap_unref(keymap_);
    xkb_context_unref(context_);
  }

  void key(unsigned code, bool down) override {
    zwp_virtual_keyboard_v1_key(keyboard_, nowMs(), code,
                                down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
    // XKB keycodes are evdev codes plus 8: KEY_A is 30 on the wire and 38 here. The state must see
    // every press and release, since the modifiers sent next are read from it. After Control goes
    // down the mask holds Control, so a following V arrives as Control+V.
    xkb_state_update_key(state_, code + 8, down ? XKB_KEY_DOWN : XKB_KEY_UP);
    zwp_virtual_keyboard_v1_modifiers(keyboard_, xkb_state_serialize_mods(state_, XKB_STATE_MODS_DEPRESSED),
                                      xkb_state_serialize_mods(state_, XKB_STATE_MODS_LATCHED),
                                      xkb_state_serialize_mods(state_, XKB_STATE_MODS_LOCKED),
                                      xkb_state_serialize_layout(state_, XKB_STATE_LAYOUT_EFFECTIVE));
    connection_.roundtrip();
  }
  void moveTo(int x, int y) override {
    // The position is given as a fraction of the extent. With the layout's size as the extent, x
    // and y are layout coordinates: x = 960 of 3840 is a quarter of the way across.
    zwlr_virtual_pointer_v1_motion_absolute(pointer_, nowMs(), static_cast<uint32_t>(x), static_cast<uint32_t>(y),
                                            static_cast<uint32_t>(connection_.layoutWidth()),
                                            static_cast<uint32_t>(connection_.layoutHeight()));
    // A frame closes a group of pointer events that belong together; clients may hold the events
    // back until it comes.
    zwlr_virtual_pointer_v1_frame(pointer_);
    connection_.roundtrip();
  }
  void button(bool down) override {
    zwlr_virtual_pointer_v1_button(pointer_, nowMs(), BTN_LEFT,
                                   down ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
    zwlr_virtual_pointer_v1_frame(pointer_);
    connection_.roundtrip();
  }

 private:
  void sendKeymap() {
    char* text = xkb_keymap_get_as_string(keymap_, XKB_KEYMAP_FORMAT_TEXT_V1);
    // The size includes the terminating NUL, as the text keymap format expects.
    size_t size = std::strlen(text) + 1;
    int fd = memfd_create("hark-test-keymap", MFD_CLOEXEC);
    // A short write counts as a failure too, so the compositor is never given a cut-off keymap.
    bool written = fd >= 0 && write(fd, text, size) == static_cast<ssize_t>(size);
    std::free(text);
    if (!written) throw std::runtime_error("cannot write the keymap");
    zwp_virtual_keyboard_v1_keymap(keyboard_, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, static_cast<uint32_t>(size));
    connection_.roundtrip();
    close(fd);
  }

  Connection connection_;
  xkb_context* context_ = nullptr;
  xkb_keymap* keymap_ = nullptr;
  xkb_state* state_ = nullptr;
  zwp_virtual_keyboard_v1* keyboard_ = nullptr;
  zwlr_virtual_pointer_v1* pointer_ = nullptr;
};

// KWin offers its fake input only to an executable a .desktop file names
// with X-KDE-Wayland-Interfaces; the file is written before connecting.
class KwinInput final : public WaylandInput {
 public:
  explicit KwinInput(const DesktopEnv& desktop) {
    // The link resolves to the path of the running test binary, the executable the .desktop file
    // has to name.
    allowKwinFakeInput(desktop, std::filesystem::read_symlink("/proc/self/exe"));
    // KWin reads a new .desktop file a moment after it appears; until then
    // a new connection is offered no fake input.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    for (;;) {
      // What KWin offers is settled per connection, so each try needs a new one. Tries are 100 ms
      // apart and end with an exception once the 15 seconds have passed.
      connection_ = std::make_unique<Connection>(desktop);
      if (connection_->offers(org_kde_kwin_fake_input_interface)) break;
      if (std::chrono::steady_clock::now() > deadline) {
        throw std::runtime_error("KWin offers no org_kde_kwin_fake_input to this executable");
      }
      connection_.reset();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Key requests came with version 4 of this protocol.
    fake_ = connection_->bind<org_kde_kwin_fake_input>(org_kde_kwin_fake_input_interface, 4);
    org_kde_kwin_fake_input_authenticate(fake_, "hark tests", "types and clicks for the tests");
    connection_->roundtrip();
  }
  ~KwinInput() override {
    org_kde_kwin_fake_input_destroy(fake_);
    connection_->flush();
  }

  void key(unsigned code, bool down) override {
    org_kde_kwin_fake_input_keyboard_key(fake_, code, down ? WL_KEYBOARD_KEY_STATE_PRESSED
                                                           : WL_KEYBOARD_KEY_STATE_RELEASED);
    connection_->roundtrip();
  }
  void moveTo(int x, int y) override {
    // The protocol takes 24.8 fixed-point numbers: 100 is sent as 25600. No extent is needed,
    // unlike on wlroots.
    org_kde_kwin_fake_input_pointer_motion_absolute(fake_, wl_fixed_from_int(x), wl_fixed_from_int(y));
    connection_->roundtrip();
  }
  void button(bool down) override {
    org_kde_kwin_fake_input_button(fake_, BTN_LEFT, down ? WL_POINTER_BUTTON_STATE_PRESSED
                                                         : WL_POINTER_BUTTON_STATE_RELEASED);
    connection_->roundtrip();
  }

 private:
  std::unique_ptr<Connection> connection_;
  org_kde_kwin_fake_input* fake_ = nullptr;
};

}  // namespace

// Opening can block: the KWin input may retry for up to 15 seconds. An unknown session name throws
// instead of falling back to one of the inputs.
std::unique_ptr<WaylandInput> WaylandInput::open(const DesktopEnv& desktop) {
  const std::string session = desktop.session();
  if (session == "sway") return std::make_unique<WlrootsInput>(desktop);
  if (session == "kwin") return std::make_unique<KwinInput>(desktop);
  if (session == "mutter") return openMutterRemoteInput(desktop);
  throw std::runtime_error("not a Wayland session: " + session);
}

void WaylandInput::tap(unsigned code) {
  key(code, true);
  key(code, false);
}

void WaylandInput::chord(std::initializer_list<unsigned> codes) {
  for (unsigned code : codes) key(code, true);
  // Releasing in reverse keeps the modifiers held until the main key is up: Control, V goes
  // Control down, V down, V up, Control up. An empty list sends nothing.
  for (auto code = std::rbegin(codes); code != std::rend(codes); ++code) key(*code, false);
}

void WaylandInput::click(int x, int y) {
  // The button acts where the pointer is, so the move has to come first.
  moveTo(x, y);
  button(true);
  button(false);
}

}  // namespace hark::testing
