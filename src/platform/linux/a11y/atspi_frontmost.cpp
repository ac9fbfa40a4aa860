/*
 * Finds the active application by walking the accessibility bus from desktop to applications to
 * windows, stopping at the first window whose states include ACTIVE and whose process id is known.
 * application() first passes through busJoined(), then asks for window counts, states and names
 * through the bounded readers. The process id is matched to a session bus name over a second
 * connection, kept in bus_ between calls. last_ holds the previous answer for when that
 * application stops answering, and idOf_ the latest id lookup.
 */
#include "platform/linux/a11y/atspi_frontmost.h"

#include <atspi/atspi.h>
#include <gio/gio.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "platform/linux/a11y/ax_error_codes.h"
#include "platform/linux/a11y/bounded_states.h"
#include "platform/linux/bus/bounded_bus.h"
#include "platform/linux/bus/session_bus.h"

namespace hark {

namespace {

// unique_ptr skips its deleter for null, so a null object from libatspi never reaches
// g_object_unref().
struct Unref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using Ref = std::unique_ptr<T, Unref>;

// A window that did not answer is kept apart from an inactive one, because only the former lets
// application() fall back on last_.
enum class Activity { active, inactive, unanswered };

Activity activityOf(AtspiAccessible* child, int timeoutMs) {
    std::uint64_t states = 0;
    const AXError code = readStates(child, timeoutMs, states);
    if (code == kAXErrorCannotComplete) return Activity::unanswered;
    // A vanished window is simply not active, and the scan moves on.
    if (code != kAXErrorSuccess) return Activity::inactive;
    return ((states >> ATSPI_STATE_ACTIVE) & 1u) ? Activity::active : Activity::inactive;
}

}  // namespace

// "org.example.Editor" passes with its two dots; ":1.42" is a connection's unique name and
// "com.example" has one dot, so both fail.
bool looksLikeApplicationId(const std::string& busName) {
    if (busName.empty() || busName.front() == ':') return false;
    if (std::count(busName.begin(), busName.end(), '.') < 2) return false;
    // Entries ending in a dot match only names below them; the others match longer names too, so
    // "org.kde.StatusNotifier" also covers "org.kde.StatusNotifierWatcher".
    for (const char* service : {"org.freedesktop.", "org.a11y.", "org.gtk.", "org.gnome.Mutter.", "org.kde.KWin",
                                "org.kde.kglobalaccel", "org.kde.StatusNotifier", "org.mpris."}) {
        if (busName.starts_with(service)) return false;
    }
    return true;
}

bool AtspiFrontmost::busJoined() {
    if (busJoined_) return true;
    const auto now = std::chrono::steady_clock::now();
    if (lastBusCheck_ && now - *lastBusCheck_ < kBusRecheckInterval) return false;
    // Stamped before the attempt, so a failed one also starts the interval and callers don't pay
    // the timeout on every call.
    lastBusCheck_ = now;
    // libatspi finds and joins the bus without a deadline: it is let in
    // only once the bus answered in time, and told its address.
    const std::optional<std::string> address = reachableAccessibilityBus(std::chrono::milliseconds(callTimeoutMs_));
    if (!address) return false;
    setenv("AT_SPI_BUS_ADDRESS", address->c_str(), 1);
    // atspi_init() returns 1 when it was already initialised, which is as good as 0 here.
    busJoined_ = atspi_init() != 2 && atspi_get_a11y_bus() != nullptr;
    return busJoined_;
}

std::optional<FrontmostApplication> AtspiFrontmost::application() {
    if (!busJoined()) return std::nullopt;
    // This bounds the reads still made through libatspi; the second value does the same for its
    // separate allowance for newly started applications.
    atspi_set_timeout(callTimeoutMs_, callTimeoutMs_);
    Ref<AtspiAccessible> desktop(atspi_get_desktop(0));
    const gint applications = atspi_accessible_get_child_count(desktop.get(), nullptr);
    bool lastUnanswered = false;
    for (gint i = 0; i < applications; ++i) {
        Ref<AtspiAccessible> application(atspi_accessible_get_child_at_index(desktop.get(), i, nullptr));
        if (!application) continue;
        // The process id comes from the bus daemon, which answers for a
        // stopped application too.
        const auto pid = static_cast<std::int32_t>(atspi_accessible_get_process_id(application.get(), nullptr));
        // Settled before the application is asked anything, so a timeout in either read below can
        // be tied to the previous answer.
        const bool wasFrontmost = last_ && pid != 0 && last_->processIdentifier == pid;
        // A stopped or hung application costs one timeout here (libatspi's
        // own read can wait twice, and leaves its call pending).
        int windows = 0;
        // A failed read leaves windows at 0, so the loop below is skipped.
        if (readChildCount(application.get(), callTimeoutMs_, windows) == kAXErrorCannotComplete && wasFrontmost) {
            lastUnanswered = true;
        }
        for (int j = 0; j < windows; ++j) {
            Ref<AtspiAccessible> window(atspi_accessible_get_child_at_index(application.get(), j, nullptr));
            if (!window) continue;
            const Activity activity = activityOf(window.get(), callTimeoutMs_);
            if (activity == Activity::unanswered) {
                lastUnanswered = lastUnanswered || wasFrontmost;
                // One silent window ends this application's turn, since each further window could
                // cost another timeout.
                break;
            }
            if (activity != Activity::active || pid == 0) continue;
            FrontmostApplication frontmost;
            frontmost.processIdentifier = pid;
            frontmost.bundleIdentifier = applicationId(pid);
            std::string name;
            if (readName(application.get(), callTimeoutMs_, name) == kAXErrorSuccess && !name.empty()) {
                frontmost.localizedName = name;
            }
            // Only a complete find is remembered, so last_ never holds process id 0.
            last_ = frontmost;
            return frontmost;
        }
    }
    // Reached only when no other application showed an active window. If process 4210 was
    // frontmost and now hangs, it is still reported until another one becomes active or it answers
    // as inactive.
    if (lastUnanswered) return last_;
    last_.reset();
    return std::nullopt;
}

AtspiFrontmost::~AtspiFrontmost() {
    if (bus_ != nullptr) closeBusConnection(bus_);
}

std::optional<std::string> AtspiFrontmost::applicationId(std::int32_t processIdentifier) {
    // A stored "no id" counts as a hit too, so a process without one is not looked up again while
    // it stays the latest.
    if (idOf_ && idOf_->first == processIdentifier) return idOf_->second;
    if (bus_ != nullptr && g_dbus_connection_is_closed(bus_)) {
        g_object_unref(bus_);
        bus_ = nullptr;
    }
    if (bus_ == nullptr) {
        const std::optional<std::string> address = sessionBusAddress();
        if (!address) return std::nullopt;
        BusDeadline deadline{std::chrono::milliseconds(callTimeoutMs_)};
        bus_ = connectToBus(*address, deadline);
        if (bus_ == nullptr) return std::nullopt;
    }
    GDBusConnection* bus = bus_;
    auto call = [&](const char* method, GVariant* arguments, const char* replyType) {
        // Each call gets a fresh deadline: the timeout bounds one call, not the whole search.
        BusDeadline deadline{std::chrono::milliseconds(callTimeoutMs_)};
        return callOnBus(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
                         arguments, replyType, deadline);
    };
    std::optional<std::string> found;
    if (GVariant* names = call("ListNames", nullptr, "(as)")) {
        GVariantIter* iter = nullptr;
        const gchar* name = nullptr;
        g_variant_get(names, "(as)", &iter);
        // "&s" borrows the string from names, so nothing needs freeing when the loop stops early,
        // but names must outlive the loop.
        while (!found && g_variant_iter_loop(iter, "&s", &name)) {
            if (!looksLikeApplicationId(name)) continue;
            GVariant* pid = call("GetConnectionUnixProcessID", g_variant_new("(s)", name), "(u)");
            // The owner may have left the bus since the names were listed.
            if (!pid) continue;
            guint32 owner = 0;
            g_variant_get(pid, "(u)", &owner);
            g_variant_unref(pid);
            if (static_cast<std::int32_t>(owner) == processIdentifier) found = name;
        }
        g_variant_iter_free(iter);
        g_variant_unref(names);
        // Stored only when ListNames answered, so a timeout is not remembered as "has no id".
        idOf_.emplace(processIdentifier, found);
    }
    return found;
}

}  // namespace hark
