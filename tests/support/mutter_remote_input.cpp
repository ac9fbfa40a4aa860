/*
 * Sends keys, pointer moves and clicks to a GNOME desktop through a remote-desktop session of
 * mutter's. The constructor connects to the desktop's session bus, creates the session and starts
 * it; the input methods then go through call(), which waits for each reply and throws on an error.
 * The destructor stops the session and closes the connection.
 */
#include "support/mutter_remote_input.h"

#include <gio/gio.h>
#include <linux/input-event-codes.h>

#include <algorithm>
#include <stdexcept>
#include <string>

namespace hark::testing {
namespace {

constexpr const char* kService = "org.gnome.Mutter.RemoteDesktop";
constexpr const char* kSession = "org.gnome.Mutter.RemoteDesktop.Session";
constexpr int kTimeoutMs = 5000;

class MutterRemoteInput final : public WaylandInput {
 public:
  explicit MutterRemoteInput(const DesktopEnv& desktop) {
    GError* error = nullptr;
    // A private connection to the given address, since the desktop's bus need not be the one of
    // this process.
    bus_ = g_dbus_connection_new_for_address_sync(
        desktop.at("DBUS_SESSION_BUS_ADDRESS").c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    check(error, "connect to the session bus");
    GVariant* reply = g_dbus_connection_call_sync(bus_, kService, "/org/gnome/Mutter/RemoteDesktop", kService,
                                                  "CreateSession", nullptr, G_VARIANT_TYPE("(o)"),
                                                  G_DBUS_CALL_FLAGS_NONE, kTimeoutMs, nullptr, &error);
    check(error, "create a RemoteDesktop session");
    const char* path = nullptr;
    g_variant_get(reply, "(&o)", &path);
    // The "&o" format lends a pointer into the reply, so the path is copied before the reply is
    // released.
    session_ = path;
    g_variant_unref(reply);
    call("Start", nullptr);
  }
  ~MutterRemoteInput() override {
    // Called directly and with errors ignored, because call() throws and a destructor must not.
    g_dbus_connection_call_sync(bus_, kService, session_.c_str(), kSession, "Stop", nullptr, nullptr,
                                G_DBUS_CALL_FLAGS_NONE, kTimeoutMs, nullptr, nullptr);
    g_dbus_connection_close_sync(bus_, nullptr, nullptr);
    g_object_unref(bus_);
  }

  void key(unsigned code, bool down) override {
    call("NotifyKeyboardKeycode", g_variant_new("(ub)", code, down));
  }
  // Without a screen-cast stream mutter moves the pointer only relatively,
  // and accelerates long moves: into the top-left corner first, then to the
  // point in steps short enough to go unaccelerated.
  void moveTo(int x, int y) override {
    call("NotifyPointerMotionRelative", g_variant_new("(dd)", -100000.0, -100000.0));
    constexpr int kStep = 10;
    // For the point (25, 12) the steps are (10, 10), (10, 2) and (5, 0). An axis that has arrived
    // adds 0 while the other goes on.
    while (x > 0 || y > 0) {
      int dx = std::min(x, kStep);
      int dy = std::min(y, kStep);
      call("NotifyPointerMotionRelative", g_variant_new("(dd)", static_cast<double>(dx), static_cast<double>(dy)));
      x -= dx;
      y -= dy;
    }
  }
  void button(bool down) override { call("NotifyPointerButton", g_variant_new("(ib)", BTN_LEFT, down)); }

 private:
  // Takes over the error: its text is copied into the message before it is freed. A null error
  // means success.
  static void check(GError* error, const std::string& what) {
    if (error == nullptr) return;
    std::string message = "cannot " + what + ": " + error->message;
    g_error_free(error);
    throw std::runtime_error(message);
  }
  // The call consumes the floating reference of the arguments, so callers pass a fresh
  // g_variant_new() and release nothing.
  void call(const char* method, GVariant* arguments) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus_, kService, session_.c_str(), kSession, method, arguments,
                                                  nullptr, G_DBUS_CALL_FLAGS_NONE, kTimeoutMs, nullptr, &error);
    // On an error there is no reply to release; the throw leaves before the unref.
    check(error, std::string("call ") + method);
    g_variant_unref(reply);
  }

  GDBusConnection* bus_ = nullptr;
  std::string session_;
};

}  // namespace

std::unique_ptr<WaylandInput> openMutterRemoteInput(const DesktopEnv& desktop) {
  return std::make_unique<MutterRemoteInput>(desktop);
}

}  // namespace hark::testing
