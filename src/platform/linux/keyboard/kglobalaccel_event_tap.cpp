/*
 * Registers one global shortcut over D-Bus and turns its press and release signals into tap
 * events. create() opens a private connection and runs registerShortcut(), which checks that the
 * service is running, registers the action and subscribes to the signals of the component's
 * object; one BusDeadline covers these steps. From then on onSignal() feeds hold_ and passes on
 * the event it gives, if there is one. The tap is the subscription's user data, so the
 * subscription must end before the tap does.
 */
#include "platform/linux/keyboard/kglobalaccel_event_tap.h"

#include <gio/gio.h>

#include <cstring>

#include "platform/linux/bus/bounded_bus.h"

namespace hark {

namespace {

constexpr const char* kService = "org.kde.kglobalaccel";
constexpr const char* kPath = "/kglobalaccel";
constexpr const char* kInterface = "org.kde.KGlobalAccel";
constexpr const char* kComponentInterface = "org.kde.kglobalaccel.Component";

// kglobalaccel's setShortcut flags.
constexpr guint32 kIsDefault = 1;
constexpr guint32 kSetPresent = 2;

// The caller must unref the reply, and gets null on failure. NO_AUTO_START keeps a call from
// launching a service that is not running.
GVariant* call(GDBusConnection* bus, const char* service, const char* path, const char* interface,
               const char* method, GVariant* arguments, const char* replyType, BusDeadline& deadline) {
    return callOnBus(bus, service, path, interface, method, arguments, replyType, deadline,
                     {.flags = G_DBUS_CALL_FLAGS_NO_AUTO_START});
}

// The order matters: the identifiers of component and action, then the display text of each. The
// variant is floating and the enclosing g_variant_new() consumes it, so every call needs a new
// one.
GVariant* actionId() {
    const char* id[] = {KGlobalAccelEventTap::kComponent, KGlobalAccelEventTap::kAction, "hark",
                        "Push to talk (hold)"};
    return g_variant_new_strv(id, 4);
}

GVariant* keyList(const std::vector<int>& keys) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("ai"));
    for (int key : keys) g_variant_builder_add(&builder, "i", key);
    return g_variant_builder_end(&builder);
}

}  // namespace

std::unique_ptr<KGlobalAccelEventTap> KGlobalAccelEventTap::create(const std::string& busAddress,
                                                                   std::chrono::milliseconds deadline,
                                                                   TapCallback callback) {
    BusDeadline until(deadline);
    // A connection of its own, so every step is bounded by the deadline.
    GDBusConnection* bus = connectToBus(busAddress, until);
    if (!bus) return nullptr;
    // With this setting on, GDBus would end the whole process when the bus connection closes.
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    std::unique_ptr<KGlobalAccelEventTap> tap(new KGlobalAccelEventTap(bus, std::move(callback)));
    // On failure the tap's destructor closes the connection.
    if (!tap->registerShortcut(until)) return nullptr;
    return tap;
}

bool KGlobalAccelEventTap::registerOnce(BusDeadline& deadline) {
    GVariant* registered =
        call(bus_, kService, kPath, kInterface, "doRegister", g_variant_new("(@as)", actionId()), "()", deadline);
    if (!registered) return false;
    g_variant_unref(registered);

    // The default first (what System Settings offers to go back to), then
    // the shortcut itself: a binding the user chose before is kept.
    const std::vector<int> defaultKeys{kQtKeyAltGr};
    for (guint32 flags : {kIsDefault, kSetPresent}) {
        GVariant* keys = call(bus_, kService, kPath, kInterface, "setShortcut",
                              g_variant_new("(@as@aiu)", actionId(), keyList(defaultKeys), flags), "(ai)", deadline);
        if (!keys) return false;
        // Only the second reply is kept: it lists the keys now in force, which are the user's own
        // choice if there was one, and not necessarily AltGr.
        if (flags == kSetPresent) {
            // registerOnce() runs twice, so the keys of the first round must go or they would be
            // listed double.
            boundKeys_.clear();
            GVariantIter* iter = nullptr;
            g_variant_get(keys, "(ai)", &iter);
            gint32 key = 0;
            while (g_variant_iter_loop(iter, "i", &key)) {
                if (key != 0) boundKeys_.push_back(key);  // 0: an empty slot
            }
            g_variant_iter_free(iter);
        }
        g_variant_unref(keys);
    }

    return true;
}

bool KGlobalAccelEventTap::registerShortcut(BusDeadline& deadline) {
    // This asks the bus itself, so an absent kglobalaccel is noticed before any call is sent to
    // it.
    GVariant* owned = call(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "NameHasOwner", g_variant_new("(s)", kService), "(b)", deadline);
    if (!owned) return false;
    gboolean hasOwner = FALSE;
    g_variant_get(owned, "(b)", &hasOwner);
    g_variant_unref(owned);
    if (!hasOwner) return false;

    // A component kglobalaccel has never seen before does not fire after its
    // first registration (seen on KWin 5.27: its first shortcut stayed
    // silent until registered again), so the registration runs twice.
    for (int round = 0; round < 2; ++round) {
        if (!registerOnce(deadline)) return false;
    }

    GVariant* component = call(bus_, kService, kPath, kInterface, "getComponent", g_variant_new("(s)", kComponent),
                               "(o)", deadline);
    if (!component) return false;
    const gchar* path = nullptr;
    g_variant_get(component, "(&o)", &path);
    // The null member takes every signal of the interface on this path, and onSignal() tells them
    // apart. path points into component, which is therefore released only afterwards.
    subscription_ = g_dbus_connection_signal_subscribe(bus_, kService, kComponentInterface, nullptr, path, nullptr,
                                                       G_DBUS_SIGNAL_FLAGS_NONE,
                                                       reinterpret_cast<GDBusSignalCallback>(&onSignal), this, nullptr);
    g_variant_unref(component);
    return true;
}

KGlobalAccelEventTap::~KGlobalAccelEventTap() {
    // The id is still 0 when registration failed before the subscription was made.
    if (subscription_ != 0) g_dbus_connection_signal_unsubscribe(bus_, subscription_);
    closeBusConnection(bus_);
}

void KGlobalAccelEventTap::onSignal(GDBusConnection*, const char*, const char*, const char*, const char* signal,
                                    GVariant* parameters, void* data) {
    auto* tap = static_cast<KGlobalAccelEventTap*>(data);
    // Checked first because g_variant_get() needs a value that matches its format; signals of
    // another shape are passed over.
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssx)"))) return;
    const gchar* action = nullptr;
    g_variant_get(parameters, "(&s&sx)", nullptr, &action, nullptr);
    if (std::strcmp(action, kAction) != 0) return;
    std::optional<TapEvent> event;
    if (std::strcmp(signal, "globalShortcutPressed") == 0) event = tap->hold_.pressed();
    if (std::strcmp(signal, "globalShortcutReleased") == 0) event = tap->hold_.released();
    if (event) tap->callback_(*event);
}

}  // namespace hark
