#include "platform/linux/process/linux_permissions.h"

#include "platform/linux/process/session_bus.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <gio/gio.h>

namespace hark {

namespace {

using Clock = std::chrono::steady_clock;

// Cancels a GCancellable when a deadline passes, unless destroyed first: the
// bus handshake has no timeout of its own, only a cancellable.
class CancelAtDeadline {
public:
    explicit CancelAtDeadline(Clock::time_point deadline) : cancellable_(g_cancellable_new()) {
        timer_ = std::thread([this, deadline] {
            std::unique_lock<std::mutex> hold(lock_);
            if (!stopped_.wait_until(hold, deadline, [this] { return stop_; })) g_cancellable_cancel(cancellable_);
        });
    }
    ~CancelAtDeadline() {
        {
            std::lock_guard<std::mutex> hold(lock_);
            stop_ = true;
        }
        stopped_.notify_one();
        timer_.join();
        g_object_unref(cancellable_);
    }
    GCancellable* get() const { return cancellable_; }

private:
    GCancellable* cancellable_;
    std::mutex lock_;
    std::condition_variable stopped_;
    bool stop_ = false;
    std::thread timer_;
};

// One accessibility check against a deadline shared by all its bus calls.
class BusCheck {
public:
    explicit BusCheck(Clock::time_point deadline) : deadline_(deadline), cancel_(deadline) {}

    GDBusConnection* connectTo(const std::string& address) {
        return g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, cancel_.get(), nullptr);
    }

    GVariant* callA11yBus(GDBusConnection* bus, const char* interface, const char* method, GVariant* arguments,
                          const char* replyType) {
        return g_dbus_connection_call_sync(bus, "org.a11y.Bus", "/org/a11y/bus", interface, method, arguments,
                                           G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NONE, msLeft(),
                                           cancel_.get(), nullptr);
    }

    // Whether the deadline cut the check short.
    bool timedOut() const { return g_cancellable_is_cancelled(cancel_.get()) || Clock::now() >= deadline_; }

private:
    int msLeft() const {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
        return static_cast<int>(std::max<std::chrono::milliseconds::rep>(1, left.count()));
    }

    Clock::time_point deadline_;
    CancelAtDeadline cancel_;
};

void closeConnection(GDBusConnection* connection) {
    // Closing only shuts the socket; it waits for no answer.
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
}

// Whether the accessibility bus can be reached: its launcher hands out an
// address and a connection to that address succeeds.
bool accessibilityBusAnswers(BusCheck& check, GDBusConnection* session) {
    GVariant* reply = check.callA11yBus(session, "org.a11y.Bus", "GetAddress", nullptr, "(s)");
    if (!reply) return false;
    const gchar* address = nullptr;
    g_variant_get(reply, "(&s)", &address);
    GDBusConnection* a11y = address && *address ? check.connectTo(address) : nullptr;
    g_variant_unref(reply);
    if (!a11y) return false;
    closeConnection(a11y);
    return true;
}

bool accessibilityEnabled(BusCheck& check, GDBusConnection* session) {
    GVariant* reply = check.callA11yBus(session, "org.freedesktop.DBus.Properties", "Get",
                                        g_variant_new("(ss)", "org.a11y.Status", "IsEnabled"), "(v)");
    if (!reply) return false;
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    const bool enabled = value && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) &&
                         g_variant_get_boolean(value);
    if (value) g_variant_unref(value);
    g_variant_unref(reply);
    return enabled;
}

void enableAccessibility(BusCheck& check, GDBusConnection* session) {
    GVariant* reply = check.callA11yBus(
        session, "org.freedesktop.DBus.Properties", "Set",
        g_variant_new("(ssv)", "org.a11y.Status", "IsEnabled", g_variant_new_boolean(TRUE)), "()");
    if (reply) g_variant_unref(reply);
}

}  // namespace

bool LinuxPermissions::checkAccessibility(bool ask) {
    const std::optional<std::string> address = sessionBusAddress();
    if (!address) return false;
    BusCheck check(Clock::now() + busDeadline_);
    bool trusted = false;
    if (GDBusConnection* session = check.connectTo(*address)) {
        if (accessibilityBusAnswers(check, session)) {
            trusted = accessibilityEnabled(check, session);
            if (!trusted && ask) {
                enableAccessibility(check, session);
                trusted = accessibilityEnabled(check, session);
            }
        }
        closeConnection(session);
    }
    if (check.timedOut()) {
        // The toolkit would wait on the same buses, without our deadline.
        keepToolkitOffTheBus();
        return false;
    }
    return trusted;
}

bool LinuxPermissions::accessibilityTrusted() { return checkAccessibility(false); }

bool LinuxPermissions::accessibilityTrustedWithPrompt() { return checkAccessibility(true); }

bool LinuxPermissions::preflightListenEventAccess() { return keyboardWatchable_ && keyboardWatchable_(); }

}  // namespace hark
