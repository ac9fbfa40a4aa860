/*
 * Keeps one mutter remote-desktop session on the session bus, to press keys and to offer or read
 * the clipboard. start() connects, creates the session, subscribes to its signals and only then
 * starts it. Keys and offers go out through call(), whose first failure clears usable_ and so
 * refuses later calls. In the other direction handle() takes the session's signals from the main
 * loop: it updates the ownership state or passes a clipboard request to the transfer handler.
 * offering_ ties the two together, being non-zero from an accepted offer until the signals queued
 * before its reply have been handled.
 */
#include "platform/linux/wayland/mutter_remote_desktop.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "platform/linux/bus/bounded_bus.h"
#include "platform/linux/bus/session_bus.h"

namespace hark {

namespace {

// Serves both as the bus name and as the interface that CreateSession is called on.
constexpr const char* kService = "org.gnome.Mutter.RemoteDesktop";
constexpr const char* kSessionInterface = "org.gnome.Mutter.RemoteDesktop.Session";
// A call that gets no answer within this long leaves the session unusable.
constexpr std::chrono::milliseconds kCallLimit{1000};
// A read refused while the last one ends is asked again this often.
constexpr int kBusyReadAttempts = 20;
// With 20 attempts there are at most 19 pauses, so read() sleeps for 95 ms at the longest, besides
// the time its calls take.
constexpr std::chrono::microseconds kBusyReadPause{5000};

}  // namespace

// Bridges GDBus's plain function pointer to the private handle(); as a friend it may call it.
// `self` is the pointer given at subscription, so the object must stay at one address while
// subscribed.
struct MutterSignals {
    static void received(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                         GVariant* parameters, gpointer self) {
        static_cast<MutterRemoteDesktop*>(self)->handle(name, parameters);
    }
};

std::unique_ptr<MutterRemoteDesktop> MutterRemoteDesktop::start(std::chrono::milliseconds connectBudget) {
    const std::optional<std::string> address = sessionBusAddress();
    if (!address) return nullptr;
    BusDeadline deadline(connectBudget);
    GDBusConnection* bus = connectToBus(*address, deadline);
    if (!bus) return nullptr;
    std::unique_ptr<MutterRemoteDesktop> desktop(new MutterRemoteDesktop());
    // From here the object owns the connection: each early return below closes it through the
    // destructor.
    desktop->bus_ = bus;
    BusDeadline callDeadline(kCallLimit);
    // NO_AUTO_START keeps the bus from launching the service, so the call fails where mutter is
    // not already running.
    GVariant* created = callOnBus(bus, kService, "/org/gnome/Mutter/RemoteDesktop", kService, "CreateSession",
                                  nullptr, "(o)", callDeadline, {.flags = G_DBUS_CALL_FLAGS_NO_AUTO_START});
    if (!created) return nullptr;
    const gchar* path = nullptr;
    g_variant_get(created, "(&o)", &path);
    // "&o" lends a pointer into `created`, so the path is copied before the reply is released.
    desktop->session_ = path;
    g_variant_unref(created);
    // Any sender: mutter signals from its unique name, which a well-known
    // name filter does not match here; the session's path is ours alone.
    desktop->subscription_ = g_dbus_connection_signal_subscribe(
        bus, nullptr, kSessionInterface, nullptr, desktop->session_.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        &MutterSignals::received, desktop.get(), nullptr);
    // Must come before the first call(), which refuses while this is false, and after
    // CreateSession, so that the destructor sends no Stop for a session that was never made.
    desktop->usable_ = true;
    if (!desktop->call("Start", nullptr)) return nullptr;
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
    if (!desktop->call("EnableClipboard", g_variant_new("(a{sv})", &options))) return nullptr;
    return desktop;
}

MutterRemoteDesktop::~MutterRemoteDesktop() {
    // The idle callback writes to this object, so it goes first. Stop is sent only while the
    // session is usable, and needs the connection that is closed last.
    if (offering_) g_source_remove(offering_);
    if (bus_ && usable_) call("Stop", nullptr);
    if (subscription_) g_dbus_connection_signal_unsubscribe(bus_, subscription_);
    if (bus_) closeBusConnection(bus_);
}

bool MutterRemoteDesktop::call(const char* method, GVariant* parameters) {
    if (!usable_) {
        // The parameters arrive as a floating reference that no bus call will take over here;
        // sinking and releasing it frees them.
        if (parameters) g_variant_unref(g_variant_ref_sink(parameters));
        return false;
    }
    BusDeadline deadline(kCallLimit);
    GVariant* reply = callOnBus(bus_, kService, session_.c_str(), kSessionInterface, method, parameters, nullptr,
                                deadline, {.flags = G_DBUS_CALL_FLAGS_NO_AUTO_START});
    if (!reply) {
        // Permanent: nothing sets usable_ again after start(), so one timeout or refusal ends the
        // use of this session.
        usable_ = false;
        return false;
    }
    g_variant_unref(reply);
    return true;
}

void MutterRemoteDesktop::keysym(std::uint32_t keysym, bool down) {
    // Through the variadic call `down` is promoted to int, the type that "b" reads as gboolean.
    call("NotifyKeyboardKeysym", g_variant_new("(ub)", keysym, down));
}

void MutterRemoteDesktop::keycode(std::uint32_t code, bool down) {
    call("NotifyKeyboardKeycode", g_variant_new("(ub)", code, down));
}

// An empty list sends options without "mime-types", which gives the clipboard up. When the call
// fails, owns_ and the idle source of an earlier offer stay as they were.
void MutterRemoteDesktop::offer(const std::vector<std::string>& types) {
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
    if (!types.empty()) {
        GVariantBuilder names;
        g_variant_builder_init(&names, G_VARIANT_TYPE("as"));
        for (const std::string& type : types) g_variant_builder_add(&names, "s", type.c_str());
        g_variant_builder_add(&options, "{sv}", "mime-types", g_variant_builder_end(&names));
    }
    if (!call("SetSelection", g_variant_new("(a{sv})", &options))) return;
    owns_ = !types.empty();
    // mutter asks for its copy, and tells of owner changes, while it sets
    // the owner and before it answers: those signals are queued on the main
    // loop ahead of this idle callback.
    if (offering_) g_source_remove(offering_);
    // G_PRIORITY_DEFAULT is the priority GDBus queues signals at; a source of that priority runs
    // after those already waiting. A new offer replaces the source, so that offering_ speaks of
    // the last offer only.
    offering_ = g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer self) {
            static_cast<MutterRemoteDesktop*>(self)->offering_ = 0;
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
}

// Blocks the calling thread while it asks and pauses. A failure here returns nullopt but, unlike
// one in call(), leaves usable_ as it is.
std::optional<int> MutterRemoteDesktop::read(const std::string& type) {
    if (!usable_) return std::nullopt;
    GUnixFDList* fds = nullptr;
    GVariant* reply = nullptr;
    // mutter serves one read at a time, and ends a read's pipe a moment
    // before it lets the read go: a read refused as one too many is asked
    // again, for a short while.
    for (int attempt = 0; !reply && attempt < kBusyReadAttempts; ++attempt) {
        if (attempt > 0) g_usleep(kBusyReadPause.count());
        GError* error = nullptr;
        // The limit is made anew for each attempt; it does not bound the whole loop.
        BusDeadline deadline(kCallLimit);
        reply = callOnBus(bus_, kService, session_.c_str(), kSessionInterface, "SelectionRead",
                          g_variant_new("(s)", type.c_str()), "(h)", deadline,
                          {.flags = G_DBUS_CALL_FLAGS_NO_AUTO_START, .replyFds = &fds, .error = &error});
        // Only this error means that another read is still under way; any other failure ends the
        // loop at once.
        const bool busy = error && g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_LIMITS_EXCEEDED);
        if (error) g_error_free(error);
        if (!reply && !busy) return std::nullopt;
    }
    if (!reply) return std::nullopt;
    gint32 index = 0;
    g_variant_get(reply, "(h)", &index);
    g_variant_unref(reply);
    // The reply holds an index into the descriptor list, not a descriptor. The list hands out a
    // duplicate, which stays open after the list is released and which the caller must close.
    const int fd = fds ? g_unix_fd_list_get(fds, index, nullptr) : -1;
    if (fds) g_object_unref(fds);
    if (fd < 0) return std::nullopt;
    return fd;
}

void MutterRemoteDesktop::handle(const char* name, GVariant* parameters) {
    const std::string signal = name;
    if (signal == "Closed") {
        usable_ = false;
        owns_ = false;
    } else if (signal == "SelectionOwnerChanged") {
        GVariant* options = g_variant_get_child_value(parameters, 0);
        gboolean ours = FALSE;
        // Without this key `ours` stays FALSE, and the owner counts as another client.
        g_variant_lookup(options, "session-is-owner", "b", &ours);
        ownerTypes_.clear();
        // mutter 43 sends the list inside a one-element tuple.
        GVariant* types = g_variant_lookup_value(options, "mime-types", nullptr);
        if (types && g_variant_is_of_type(types, G_VARIANT_TYPE("(as)"))) {
            // The child holds its own reference, so the tuple around it can be released first.
            GVariant* inner = g_variant_get_child_value(types, 0);
            g_variant_unref(types);
            types = inner;
        }
        if (types && !g_variant_is_of_type(types, G_VARIANT_TYPE("as"))) {
            g_variant_unref(types);
            types = nullptr;
        }
        if (types) {
            gsize count = 0;
            // Only the array is allocated here; the strings belong to `types`, so they are copied
            // into ownerTypes_ before it is released.
            const gchar** names = g_variant_get_strv(types, &count);
            for (gsize i = 0; i < count; ++i) {
                // GTK lists some types twice.
                if (std::find(ownerTypes_.begin(), ownerTypes_.end(), names[i]) == ownerTypes_.end()) {
                    ownerTypes_.emplace_back(names[i]);
                }
            }
            g_free(names);
            g_variant_unref(types);
        }
        g_variant_unref(options);
        // No owner at all follows only this session letting go (an owner
        // before it can be this session's earlier offer, told late).
        if (owns_ && !ours && !ownerTypes_.empty()) ++lost_;
        owns_ = ours;
    } else if (signal == "SelectionTransfer") {
        const gchar* type = nullptr;
        guint32 serial = 0;
        g_variant_get(parameters, "(&su)", &type, &serial);
        GUnixFDList* fds = nullptr;
        BusDeadline deadline(kCallLimit);
        GVariant* reply = callOnBus(bus_, kService, session_.c_str(), kSessionInterface, "SelectionWrite",
                                    g_variant_new("(u)", serial), "(h)", deadline,
                                    {.flags = G_DBUS_CALL_FLAGS_NO_AUTO_START, .replyFds = &fds});
        int fd = -1;
        if (reply) {
            gint32 index = 0;
            g_variant_get(reply, "(h)", &index);
            g_variant_unref(reply);
            if (fds) fd = g_unix_fd_list_get(fds, index, nullptr);
        }
        if (fds) g_object_unref(fds);
        // Without a handler the pipe is closed below and the request is answered as not written.
        const bool written = fd >= 0 && transfer_;
        if (written) {
            // The handler takes over the descriptor. A request handled while offering_ is still
            // set was sent before the offer's reply, which marks it as mutter's own copy.
            transfer_(type, fd, offering_ != 0);
        } else if (fd >= 0) {
            close(fd);
        }
        // Sent on failure too, so that each request gets an end; true means that the handler was
        // given the pipe.
        call("SelectionWriteDone", g_variant_new("(ub)", serial, written));
    }
}

}  // namespace hark
