#pragma once

#include <chrono>
#include <optional>
#include <string>

#include <gio/gio.h>
#include <gio/gunixfdlist.h>

namespace hark {

// The one way this process reaches a D-Bus bus (the session bus, the
// accessibility bus): every step within a deadline. GIO's connection
// handshake has no timeout of its own and libdbus's waits 25 s or more, so
// a bus that accepts connections and never answers would otherwise hold the
// caller for good.
//
//     BusDeadline deadline(std::chrono::milliseconds(250));
//     GDBusConnection* session = connectToBus(*sessionBusAddress(), deadline);
//     std::optional<std::string> a11y = session ? accessibilityBusAddress(session, deadline) : std::nullopt;
//     if (session) closeBusConnection(session);
//
// Blocking; any thread, but one deadline per thread at a time.
class BusDeadline {
public:
    explicit BusDeadline(std::chrono::milliseconds budget);
    ~BusDeadline();
    BusDeadline(const BusDeadline&) = delete;
    BusDeadline& operator=(const BusDeadline&) = delete;

    // Cancelled when the deadline passes: give it to every GIO call.
    GCancellable* cancellable() const { return cancellable_; }
    // Milliseconds left, at least 1: a call's own timeout.
    int msLeft() const;
    // Whether the deadline has passed (a call may have been cut short).
    bool passed() const;

private:
    struct Timer;
    std::chrono::steady_clock::time_point end_;
    GCancellable* cancellable_;
    Timer* timer_;
};

// A message-bus connection to `address` (authenticated, Hello answered);
// null when it fails or the deadline passes first.
GDBusConnection* connectToBus(const std::string& address, BusDeadline& deadline);

// What some calls need beyond the plain call: flags (G_DBUS_CALL_FLAGS_NO_AUTO_START
// for a service that must not be started for us), the descriptors the reply
// carries, the error.
struct BusCallExtras {
    GDBusCallFlags flags = G_DBUS_CALL_FLAGS_NONE;
    GUnixFDList** replyFds = nullptr;
    GError** error = nullptr;
};

// A method call answered within the deadline; null on error, on timeout or
// when the reply is not of `replyType` (null: any reply). `arguments` is
// consumed if floating.
GVariant* callOnBus(GDBusConnection* bus, const char* name, const char* path, const char* interface,
                    const char* method, GVariant* arguments, const char* replyType, BusDeadline& deadline,
                    const BusCallExtras& extras = {});

// Shuts the connection (without waiting for the bus) and drops it.
void closeBusConnection(GDBusConnection* connection);

// The accessibility (AT-SPI) bus's address, asked of org.a11y.Bus on the
// session bus and confirmed by connecting to it; nothing when either does
// not answer in time.
std::optional<std::string> accessibilityBusAddress(GDBusConnection* session, BusDeadline& deadline);

// The same from scratch: the session bus of this session
// (sessionBusAddress()), within `budget` in all.
std::optional<std::string> reachableAccessibilityBus(std::chrono::milliseconds budget);

}  // namespace hark
