#include "platform/linux/a11y/bounded_states.h"

#include <atspi/atspi.h>

#include "platform/linux/a11y/ax_error_codes.h"

namespace hark {

namespace {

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
        states |= static_cast<std::uint64_t>(bits) << (32 * word);
        dbus_message_iter_next(&words);
    }
    return states;
}

}  // namespace

AXError readStates(AtspiAccessible* accessible, int timeoutMs, std::uint64_t& states) {
    states = 0;
    AtspiApplication* application = accessible->parent.app;
    DBusConnection* bus = atspi_get_a11y_bus();
    if (!application || !application->bus_name || !bus) return kAXErrorInvalidUIElement;
    DBusMessage* request = dbus_message_new_method_call(application->bus_name, accessible->parent.path,
                                                        "org.a11y.atspi.Accessible", "GetState");
    if (!request) return kAXErrorCannotComplete;
    DBusError error;
    dbus_error_init(&error);
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(bus, request, timeoutMs, &error);
    dbus_message_unref(request);
    if (!reply) {
        const bool gone = dbus_error_has_name(&error, DBUS_ERROR_SERVICE_UNKNOWN) ||
                          dbus_error_has_name(&error, DBUS_ERROR_NAME_HAS_NO_OWNER) ||
                          dbus_error_has_name(&error, DBUS_ERROR_UNKNOWN_OBJECT);
        dbus_error_free(&error);
        return gone ? kAXErrorInvalidUIElement : kAXErrorCannotComplete;
    }
    states = stateBits(reply);
    dbus_message_unref(reply);
    return kAXErrorSuccess;
}

}  // namespace hark
