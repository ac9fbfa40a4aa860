/*
 * Runs blocking GIO bus calls under a shared time budget. A BusDeadline owns a cancellable and a
 * thread that cancels it when time is up; connecting and calling both take that cancellable, so
 * one deadline can cover a whole chain of steps. reachableAccessibilityBus() is such a chain:
 * connect to the session bus, ask for the accessibility bus's address, then try that address.
 */
#include "platform/linux/bus/bounded_bus.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/linux/bus/session_bus.h"

namespace hark {

using Clock = std::chrono::steady_clock;

// Cancels the GCancellable at the deadline unless stopped first.
struct BusDeadline::Timer {
    // Guards stop, which the destructor sets and the thread reads.
    std::mutex lock;
    std::condition_variable stopped;
    bool stop = false;
    std::thread thread;
};

BusDeadline::BusDeadline(std::chrono::milliseconds budget)
    : end_(Clock::now() + budget), cancellable_(g_cancellable_new()), timer_(new Timer) {
    // The thread gets copies of the pointers and the end time, so it never touches the BusDeadline
    // itself.
    timer_->thread = std::thread([timer = timer_, cancellable = cancellable_, end = end_] {
        std::unique_lock<std::mutex> hold(timer->lock);
        // With the predicate, a spurious wake-up goes back to waiting; only reaching end with stop
        // still false cancels.
        if (!timer->stopped.wait_until(hold, end, [timer] { return timer->stop; })) g_cancellable_cancel(cancellable);
    });
}

BusDeadline::~BusDeadline() {
    {
        std::lock_guard<std::mutex> hold(timer_->lock);
        timer_->stop = true;
    }
    timer_->stopped.notify_one();
    // The thread uses both the timer and the cancellable, so it must have finished before either
    // is released.
    timer_->thread.join();
    delete timer_;
    g_object_unref(cancellable_);
}

int BusDeadline::msLeft() const {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end_ - Clock::now());
    // GDBus takes -1 as "use the default timeout", so a spent budget must not go negative: 3 ms
    // late gives -3, returned as 1.
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(1, left.count()));
}

// The clock is read as well, because the end may have passed before the timer thread got to run.
bool BusDeadline::passed() const { return g_cancellable_is_cancelled(cancellable_) || Clock::now() >= end_; }

GDBusConnection* connectToBus(const std::string& address, BusDeadline& deadline) {
    return g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, deadline.cancellable(), nullptr);
}

GVariant* callOnBus(GDBusConnection* bus, const char* name, const char* path, const char* interface,
                    const char* method, GVariant* arguments, const char* replyType, BusDeadline& deadline,
                    const BusCallExtras& extras) {
    return g_dbus_connection_call_with_unix_fd_list_sync(
        bus, name, path, interface, method, arguments, replyType ? G_VARIANT_TYPE(replyType) : nullptr, extras.flags,
        deadline.msLeft(), nullptr, extras.replyFds, deadline.cancellable(), extras.error);
}

void closeBusConnection(GDBusConnection* connection) {
    // Closing only shuts the socket; it waits for no answer.
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
}

std::optional<std::string> accessibilityBusAddress(GDBusConnection* session, BusDeadline& deadline) {
    GVariant* reply =
        callOnBus(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr, "(s)", deadline);
    if (!reply) return std::nullopt;
    const gchar* text = nullptr;
    g_variant_get(reply, "(&s)", &text);
    std::optional<std::string> address;
    // Copied because "&s" points into the reply, released next.
    if (text && *text) address = text;
    g_variant_unref(reply);
    if (!address) return std::nullopt;
    // The connection is only a test: an address whose bus doesn't complete the handshake is not
    // passed on.
    GDBusConnection* a11y = connectToBus(*address, deadline);
    if (!a11y) return std::nullopt;
    closeBusConnection(a11y);
    return address;
}

std::optional<std::string> reachableAccessibilityBus(std::chrono::milliseconds budget) {
    const std::optional<std::string> sessionAddress = sessionBusAddress();
    if (!sessionAddress) return std::nullopt;
    // One deadline for all steps: with 250 ms, a session connection that takes 100 leaves 150 for
    // the rest.
    BusDeadline deadline(budget);
    GDBusConnection* session = connectToBus(*sessionAddress, deadline);
    if (!session) return std::nullopt;
    std::optional<std::string> address = accessibilityBusAddress(session, deadline);
    closeBusConnection(session);
    return address;
}

}  // namespace hark
