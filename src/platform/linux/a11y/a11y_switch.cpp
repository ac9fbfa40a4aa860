#include "platform/linux/a11y/a11y_switch.h"

#include <optional>
#include <string>

#include "platform/linux/a11y/ax_error_codes.h"
#include "platform/linux/bus/bounded_bus.h"
#include "platform/linux/bus/session_bus.h"

namespace hark {

namespace {

constexpr const char* kBus = "org.a11y.Bus";
constexpr const char* kPath = "/org/a11y/bus";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";

// Runs on the main loop once the launcher has told the switch's state.
void onIsEnabled(GObject* source, GAsyncResult* result, gpointer timeoutMs) {
    auto* session = G_DBUS_CONNECTION(source);
    GVariant* reply = g_dbus_connection_call_finish(session, result, nullptr);
    if (!reply) return;
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    const bool on = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
    g_variant_unref(value);
    g_variant_unref(reply);
    if (on) return;
    g_dbus_connection_call(session, kBus, kPath, kProperties, "Set",
                           g_variant_new("(ssv)", "org.a11y.Status", "IsEnabled", g_variant_new_boolean(TRUE)),
                           nullptr, G_DBUS_CALL_FLAGS_NONE, GPOINTER_TO_INT(timeoutMs), nullptr, nullptr, nullptr);
}

}  // namespace

A11ySwitch::~A11ySwitch() {
    if (session_) g_object_unref(session_);
}

bool A11ySwitch::connect() {
    if (session_ && g_dbus_connection_is_closed(session_)) g_clear_object(&session_);
    if (session_) return true;
    // Never the autolaunching default bus: only a session that exists.
    const std::optional<std::string> address = sessionBusAddress();
    if (!address) return false;
    // A bus that did not answer lately is left alone for a while, so a
    // silent one costs a command the deadline at most once in that time.
    const auto now = std::chrono::steady_clock::now();
    if (lastFailure_ && now - *lastFailure_ < kRetryAfter) return false;
    BusDeadline deadline{std::chrono::milliseconds(timeoutMs_)};
    session_ = connectToBus(*address, deadline);
    if (!session_) lastFailure_ = now;
    return session_ != nullptr;
}

AXError A11ySwitch::turnOn() {
    if (!connect()) return kAXErrorAPIDisabled;
    g_dbus_connection_call(session_, kBus, kPath, kProperties, "Get",
                           g_variant_new("(ss)", "org.a11y.Status", "IsEnabled"), G_VARIANT_TYPE("(v)"),
                           G_DBUS_CALL_FLAGS_NONE, timeoutMs_, nullptr, &onIsEnabled, GINT_TO_POINTER(timeoutMs_));
    return kAXErrorSuccess;
}

}  // namespace hark
