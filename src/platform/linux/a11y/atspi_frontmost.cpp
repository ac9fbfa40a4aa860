#include "platform/linux/a11y/atspi_frontmost.h"

#include <atspi/atspi.h>
#include <gio/gio.h>

#include <algorithm>
#include <memory>

#include "platform/linux/a11y/bounded_states.h"
#include "platform/linux/process/session_bus.h"

namespace hark {

namespace {

struct Unref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using Ref = std::unique_ptr<T, Unref>;

bool isActiveTopLevel(AtspiAccessible* child, int timeoutMs) {
    std::uint64_t states = 0;
    if (readStates(child, timeoutMs, states) != kAXErrorSuccess) return false;
    return (states >> ATSPI_STATE_ACTIVE) & 1u;
}

}  // namespace

bool looksLikeApplicationId(const std::string& busName) {
    if (busName.empty() || busName.front() == ':') return false;
    if (std::count(busName.begin(), busName.end(), '.') < 2) return false;
    for (const char* service : {"org.freedesktop.", "org.a11y.", "org.gtk.", "org.gnome.Mutter.", "org.kde.KWin",
                                "org.kde.kglobalaccel", "org.kde.StatusNotifier", "org.mpris."}) {
        if (busName.starts_with(service)) return false;
    }
    return true;
}

std::optional<FrontmostApplication> AtspiFrontmost::application() {
    if (atspi_init() == 2 || atspi_get_a11y_bus() == nullptr) return std::nullopt;
    atspi_set_timeout(callTimeoutMs_, callTimeoutMs_);
    Ref<AtspiAccessible> desktop(atspi_get_desktop(0));
    const gint applications = atspi_accessible_get_child_count(desktop.get(), nullptr);
    for (gint i = 0; i < applications; ++i) {
        Ref<AtspiAccessible> application(atspi_accessible_get_child_at_index(desktop.get(), i, nullptr));
        if (!application) continue;
        // A stopped or hung application costs one timeout here.
        const gint windows = atspi_accessible_get_child_count(application.get(), nullptr);
        for (gint j = 0; j < windows; ++j) {
            Ref<AtspiAccessible> window(atspi_accessible_get_child_at_index(application.get(), j, nullptr));
            if (!window || !isActiveTopLevel(window.get(), callTimeoutMs_)) continue;
            const guint pid = atspi_accessible_get_process_id(application.get(), nullptr);
            if (pid == 0) return std::nullopt;
            FrontmostApplication frontmost;
            frontmost.processIdentifier = static_cast<std::int32_t>(pid);
            frontmost.bundleIdentifier = applicationId(frontmost.processIdentifier);
            if (gchar* name = atspi_accessible_get_name(application.get(), nullptr)) {
                if (*name) frontmost.localizedName = name;
                g_free(name);
            }
            return frontmost;
        }
    }
    return std::nullopt;
}

std::optional<std::string> AtspiFrontmost::applicationId(std::int32_t processIdentifier) {
    const std::optional<std::string> address = sessionBusAddress();
    if (!address) return std::nullopt;
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address->c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (!bus) return std::nullopt;
    auto call = [&](const char* method, GVariant* arguments, const char* replyType) {
        return g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                           "org.freedesktop.DBus", method, arguments, G_VARIANT_TYPE(replyType),
                                           G_DBUS_CALL_FLAGS_NONE, callTimeoutMs_, nullptr, nullptr);
    };
    std::optional<std::string> found;
    if (GVariant* names = call("ListNames", nullptr, "(as)")) {
        GVariantIter* iter = nullptr;
        const gchar* name = nullptr;
        g_variant_get(names, "(as)", &iter);
        while (!found && g_variant_iter_loop(iter, "&s", &name)) {
            if (!looksLikeApplicationId(name)) continue;
            GVariant* pid = call("GetConnectionUnixProcessID", g_variant_new("(s)", name), "(u)");
            if (!pid) continue;
            guint32 owner = 0;
            g_variant_get(pid, "(u)", &owner);
            g_variant_unref(pid);
            if (static_cast<std::int32_t>(owner) == processIdentifier) found = name;
        }
        g_variant_iter_free(iter);
        g_variant_unref(names);
    }
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    return found;
}

}  // namespace hark
