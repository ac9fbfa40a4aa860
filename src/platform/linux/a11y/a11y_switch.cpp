#include "platform/linux/a11y/a11y_switch.h"

#include <optional>
#include <string>

#include "platform/linux/a11y/ax_error_codes.h"
#include "platform/linux/process/session_bus.h"

namespace hark {

A11ySwitch::~A11ySwitch() {
    if (session_) g_object_unref(session_);
}

GVariant* A11ySwitch::call(const char* method, GVariant* arguments, const char* replyType) {
    return g_dbus_connection_call_sync(session_, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties",
                                       method, arguments, G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NONE,
                                       timeoutMs_, nullptr, nullptr);
}

AXError A11ySwitch::turnOn() {
    if (session_ && g_dbus_connection_is_closed(session_)) g_clear_object(&session_);
    if (!session_) {
        // Never the autolaunching default bus: only a session that exists.
        const std::optional<std::string> address = sessionBusAddress();
        if (!address) return kAXErrorAPIDisabled;
        session_ = g_dbus_connection_new_for_address_sync(
            address->c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        if (!session_) return kAXErrorAPIDisabled;
    }
    GVariant* reply = call("Get", g_variant_new("(ss)", "org.a11y.Status", "IsEnabled"), "(v)");
    if (!reply) return kAXErrorCannotComplete;
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    const bool on = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
    g_variant_unref(value);
    g_variant_unref(reply);
    if (on) return kAXErrorSuccess;
    reply = call("Set", g_variant_new("(ssv)", "org.a11y.Status", "IsEnabled", g_variant_new_boolean(TRUE)), "()");
    if (!reply) return kAXErrorCannotComplete;
    g_variant_unref(reply);
    return kAXErrorSuccess;
}

}  // namespace hark
