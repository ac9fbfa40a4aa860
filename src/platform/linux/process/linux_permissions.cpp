#include "platform/linux/process/linux_permissions.h"

#include "platform/linux/process/session_bus.h"
#include "platform/linux/xinput/xinput_version.h"

#include <optional>
#include <string>

#include <X11/Xlib.h>
#include <gio/gio.h>

namespace hark {

namespace {

constexpr int kCallTimeoutMs = 2000;

GDBusConnection* connectTo(const std::string& address) {
    return g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
}

GVariant* callA11yBus(GDBusConnection* bus, const char* interface, const char* method, GVariant* arguments,
                      const char* replyType) {
    return g_dbus_connection_call_sync(bus, "org.a11y.Bus", "/org/a11y/bus", interface, method, arguments,
                                       G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs,
                                       nullptr, nullptr);
}

// Whether the accessibility bus can be reached: its launcher hands out an
// address and a connection to that address succeeds.
bool accessibilityBusAnswers(GDBusConnection* session) {
    GVariant* reply = callA11yBus(session, "org.a11y.Bus", "GetAddress", nullptr, "(s)");
    if (!reply) return false;
    const gchar* address = nullptr;
    g_variant_get(reply, "(&s)", &address);
    GDBusConnection* a11y = address && *address ? connectTo(address) : nullptr;
    g_variant_unref(reply);
    if (!a11y) return false;
    g_dbus_connection_close_sync(a11y, nullptr, nullptr);
    g_object_unref(a11y);
    return true;
}

bool accessibilityEnabled(GDBusConnection* session) {
    GVariant* reply = callA11yBus(session, "org.freedesktop.DBus.Properties", "Get",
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

void enableAccessibility(GDBusConnection* session) {
    GVariant* reply =
        callA11yBus(session, "org.freedesktop.DBus.Properties", "Set",
                    g_variant_new("(ssv)", "org.a11y.Status", "IsEnabled", g_variant_new_boolean(TRUE)), "()");
    if (reply) g_variant_unref(reply);
}

bool checkAccessibility(bool ask) {
    const std::optional<std::string> address = sessionBusAddress();
    if (!address) return false;
    GDBusConnection* session = connectTo(*address);
    if (!session) return false;
    bool trusted = false;
    if (accessibilityBusAnswers(session)) {
        trusted = accessibilityEnabled(session);
        if (!trusted && ask) {
            enableAccessibility(session);
            trusted = accessibilityEnabled(session);
        }
    }
    g_dbus_connection_close_sync(session, nullptr, nullptr);
    g_object_unref(session);
    return trusted;
}

}  // namespace

bool LinuxPermissions::accessibilityTrusted() { return checkAccessibility(false); }

bool LinuxPermissions::accessibilityTrustedWithPrompt() { return checkAccessibility(true); }

bool LinuxPermissions::preflightListenEventAccess() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    int opcode = 0;
    const bool ok = offersXInput22(display, opcode);
    XCloseDisplay(display);
    return ok;
}

}  // namespace hark
