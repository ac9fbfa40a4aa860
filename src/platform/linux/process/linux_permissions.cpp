/*
 * Answers whether accessibility is on for the session and whether the keyboard can be watched.
 * Both accessibility queries go through checkAccessibility, which connects to the session bus,
 * reads the IsEnabled property and, when asked to, sets it and reads it again. One deadline covers
 * the whole sequence, not each call.
 */
#include "platform/linux/process/linux_permissions.h"

#include "platform/linux/bus/session_bus.h"

#include <optional>
#include <string>

#include "platform/linux/bus/bounded_bus.h"

namespace hark {

namespace {

GVariant* callA11yBus(GDBusConnection* session, const char* interface, const char* method, GVariant* arguments,
                      const char* replyType, BusDeadline& deadline) {
    return callOnBus(session, "org.a11y.Bus", "/org/a11y/bus", interface, method, arguments, replyType, deadline);
}

bool accessibilityEnabled(GDBusConnection* session, BusDeadline& deadline) {
    GVariant* reply = callA11yBus(session, "org.freedesktop.DBus.Properties", "Get",
                                  g_variant_new("(ss)", "org.a11y.Status", "IsEnabled"), "(v)", deadline);
    if (!reply) return false;
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    // The variant in the reply can hold another type, and g_variant_get_boolean accepts only a
    // boolean, so the type is tested first.
    const bool enabled = value && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) &&
                         g_variant_get_boolean(value);
    if (value) g_variant_unref(value);
    g_variant_unref(reply);
    return enabled;
}

void enableAccessibility(GDBusConnection* session, BusDeadline& deadline) {
    // The reply carries no result and is only released; whether the switch took effect shows when
    // the caller reads it back.
    GVariant* reply = callA11yBus(
        session, "org.freedesktop.DBus.Properties", "Set",
        g_variant_new("(ssv)", "org.a11y.Status", "IsEnabled", g_variant_new_boolean(TRUE)), "()", deadline);
    if (reply) g_variant_unref(reply);
}

}  // namespace

bool LinuxPermissions::checkAccessibility(bool ask) {
    const std::optional<std::string> address = sessionBusAddress();
    if (!address) return false;
    BusDeadline deadline(busDeadline_);
    bool trusted = false;
    if (GDBusConnection* session = connectToBus(*address, deadline)) {
        if (accessibilityBusAddress(session, deadline)) {
            trusted = accessibilityEnabled(session, deadline);
            if (!trusted && ask) {
                enableAccessibility(session, deadline);
                trusted = accessibilityEnabled(session, deadline);
            }
        }
        closeBusConnection(session);
    }
    // Running out of time overrides the result: even a true read before the deadline passed is
    // reported as false.
    if (deadline.passed()) {
        // The toolkit would wait on the same buses, without our deadline.
        keepToolkitOffTheBus();
        return false;
    }
    return trusted;
}

bool LinuxPermissions::accessibilityTrusted() { return checkAccessibility(false); }

bool LinuxPermissions::accessibilityTrustedWithPrompt() { return checkAccessibility(true); }

// An empty function counts as a keyboard that cannot be watched.
bool LinuxPermissions::preflightListenEventAccess() { return keyboardWatchable_ && keyboardWatchable_(); }

}  // namespace hark
