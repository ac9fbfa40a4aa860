/*
 * Reads an accessible object's states, child count and name with blocking libdbus calls on
 * libatspi's own connection. The three readers share callBounded(), which addresses the request,
 * waits at most the given timeout and sorts failures into "gone" and "did not complete". Each
 * reader then decodes the reply and releases it. Results are reset before the call, so a failed
 * read leaves zero or an empty string, not an old value.
 */
#include "platform/linux/a11y/bounded_states.h"

#include <atspi/atspi.h>

#include "platform/linux/a11y/ax_error_codes.h"

namespace hark {

namespace {

// The set arrives as 32-bit words, low word first: {0x2, 0x1} becomes 0x100000002, which is bits 1
// and 32. A reply of another shape gives 0.
std::uint64_t stateBits(DBusMessage* reply) {
    std::uint64_t states = 0;
    DBusMessageIter iter, words;
    if (!dbus_message_iter_init(reply, &iter) || dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_ARRAY ||
        dbus_message_iter_get_element_type(&iter) != DBUS_TYPE_UINT32) {
        return 0;
    }
    dbus_message_iter_recurse(&iter, &words);
    for (int word = 0; word < 2 && dbus_message_iter_get_arg_type(&words) == DBUS_TYPE_UINT32; ++word) {
        dbus_uint32_t bits = 0;
        dbus_message_iter_get_basic(&words, &bits);
        // Widened before the shift, because shifting a 32-bit value by 32 is undefined.
        states |= static_cast<std::uint64_t>(bits) << (32 * word);
        dbus_message_iter_next(&words);
    }
    return states;
}

// On success the caller owns reply and must unref it; on failure reply is null and there is
// nothing to release.
AXError callBounded(AtspiAccessible* accessible, const char* interface, const char* method, int timeoutMs,
                    DBusMessage*& reply, const char* propertyInterface = nullptr, const char* property = nullptr) {
    reply = nullptr;
    AtspiApplication* application = accessible->parent.app;
    DBusConnection* bus = atspi_get_a11y_bus();
    // The bus name and object path come from the accessible itself; without an application or a
    // connection there is nobody to ask.
    if (!application || !application->bus_name || !bus) return kAXErrorInvalidUIElement;
    DBusMessage* request =
        dbus_message_new_method_call(application->bus_name, accessible->parent.path, interface, method);
    if (!request) return kAXErrorCannotComplete;
    // Properties.Get takes the interface and property names as two strings; GetState passes no
    // property and sends no arguments.
    if (property) {
        dbus_message_append_args(request, DBUS_TYPE_STRING, &propertyInterface, DBUS_TYPE_STRING, &property,
                                 DBUS_TYPE_INVALID);
    }
    DBusError error;
    dbus_error_init(&error);
    reply = dbus_connection_send_with_reply_and_block(bus, request, timeoutMs, &error);
    dbus_message_unref(request);
    if (reply) return kAXErrorSuccess;
    // These errors mean the process or object no longer exists. Everything else, a timeout
    // included, counts as not completed. The names must be compared before dbus_error_free()
    // clears them.
    const bool gone = dbus_error_has_name(&error, DBUS_ERROR_SERVICE_UNKNOWN) ||
                      dbus_error_has_name(&error, DBUS_ERROR_NAME_HAS_NO_OWNER) ||
                      dbus_error_has_name(&error, DBUS_ERROR_UNKNOWN_OBJECT);
    dbus_error_free(&error);
    return gone ? kAXErrorInvalidUIElement : kAXErrorCannotComplete;
}

}  // namespace

AXError readChildCount(AtspiAccessible* accessible, int timeoutMs, int& count) {
    count = 0;
    DBusMessage* reply = nullptr;
    const AXError code = callBounded(accessible, "org.freedesktop.DBus.Properties", "Get", timeoutMs, reply,
                                     "org.a11y.atspi.Accessible", "ChildCount");
    if (code != kAXErrorSuccess) return code;
    DBusMessageIter iter, variant;
    bool read = false;
    // Properties.Get wraps the value in a variant, so it takes one step inside to reach it.
    if (dbus_message_iter_init(reply, &iter) && dbus_message_iter_get_arg_type(&iter) == DBUS_TYPE_VARIANT) {
        dbus_message_iter_recurse(&iter, &variant);
        if (dbus_message_iter_get_arg_type(&variant) == DBUS_TYPE_INT32) {
            dbus_int32_t value = 0;
            dbus_message_iter_get_basic(&variant, &value);
            // A negative count becomes 0, so callers can use it directly as a loop bound.
            count = value < 0 ? 0 : value;
            read = true;
        }
    }
    dbus_message_unref(reply);
    // A reply of an unexpected type is a failure, so it can't be mistaken for an object without
    // children.
    return read ? kAXErrorSuccess : kAXErrorCannotComplete;
}

AXError readName(AtspiAccessible* accessible, int timeoutMs, std::string& name) {
    name.clear();
    DBusMessage* reply = nullptr;
    const AXError code = callBounded(accessible, "org.freedesktop.DBus.Properties", "Get", timeoutMs, reply,
                                     "org.a11y.atspi.Accessible", "Name");
    if (code != kAXErrorSuccess) return code;
    DBusMessageIter iter, variant;
    bool read = false;
    if (dbus_message_iter_init(reply, &iter) && dbus_message_iter_get_arg_type(&iter) == DBUS_TYPE_VARIANT) {
        dbus_message_iter_recurse(&iter, &variant);
        if (dbus_message_iter_get_arg_type(&variant) == DBUS_TYPE_STRING) {
            const char* value = nullptr;
            dbus_message_iter_get_basic(&variant, &value);
            // Copied here because the string belongs to the reply, released below. An empty name
            // is still a success.
            if (value) name = value;
            read = true;
        }
    }
    dbus_message_unref(reply);
    return read ? kAXErrorSuccess : kAXErrorCannotComplete;
}

AXError readStates(AtspiAccessible* accessible, int timeoutMs, std::uint64_t& states) {
    states = 0;
    DBusMessage* reply = nullptr;
    const AXError code = callBounded(accessible, "org.a11y.atspi.Accessible", "GetState", timeoutMs, reply);
    if (code != kAXErrorSuccess) return code;
    states = stateBits(reply);
    dbus_message_unref(reply);
    return kAXErrorSuccess;
}

}  // namespace hark
