/*
 * Holds a Wayland client connection, its table of globals, and two ways to run its events. open()
 * connects and fills the table with one round trip; bindGlobal() then binds from it. roundTrip()
 * blocks, within a limit, through repeated awaitEvents() calls, while watch() lets the GLib main
 * loop call dispatchPending(), which does not wait. Both ways share broken_: once it is set,
 * neither touches the display again.
 */
#include "platform/linux/wayland/wayland_connection.h"

#include <glib-unix.h>
#include <glib.h>
#include <poll.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace hark {

namespace {

using Clock = std::chrono::steady_clock;

const wl_callback_listener kAnsweredListener{
    .done = [](void* data, wl_callback*, std::uint32_t) { *static_cast<bool*>(data) = true; },
};

}  // namespace

// The first match wins: globals with both org_kde_plasma_shell and zwlr_layer_shell_v1 give kwin,
// not wlroots.
Compositor compositorOffering(const std::map<std::string, std::uint32_t>& globals) {
    auto offered = [&](const char* interface) { return globals.contains(interface); };
    // sway offers some org_kde_kwin_* interfaces too; only KWin the Plasma ones.
    if (offered("org_kde_plasma_shell") || offered("org_kde_plasma_virtual_desktop_management")) {
        return Compositor::kwin;
    }
    if (offered("gtk_shell1")) return Compositor::mutter;
    if (offered("zwlr_layer_shell_v1") || offered("zwlr_data_control_manager_v1")) return Compositor::wlroots;
    return Compositor::other;
}

std::unique_ptr<WaylandConnection> WaylandConnection::open(std::chrono::milliseconds deadline, int exitRequest) {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    // With the variable unset, wl_display_connect would try the default socket name instead of
    // failing.
    if (name == nullptr || *name == '\0') return nullptr;
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) return nullptr;
    std::unique_ptr<WaylandConnection> connection(new WaylandConnection(display, exitRequest));
    // Static because libwayland keeps the pointer to the listener, not a copy.
    static const wl_registry_listener registryListener{
        .global =
            [](void* data, wl_registry*, std::uint32_t name, const char* interface, std::uint32_t version) {
                auto* self = static_cast<WaylandConnection*>(data);
                // The first global of an interface is the one bound.
                self->versions_.try_emplace(interface, version);
                self->names_.try_emplace(interface, name);
            },
        .global_remove = [](void*, wl_registry*, std::uint32_t) {},
    };
    connection->registry_ = wl_display_get_registry(display);
    wl_registry_add_listener(connection->registry_, &registryListener, connection.get());
    // The compositor handles requests in order, so its answer to the sync comes after the globals
    // it announced for the registry; both maps are filled by then.
    if (!connection->roundTrip(deadline)) return nullptr;
    return connection;
}

WaylandConnection::WaylandConnection(wl_display* display, int exitRequest)
    : display_(display), exitRequest_(exitRequest) {}

WaylandConnection::~WaylandConnection() {
    // The source's callback uses this object, so it goes first; the registry must be destroyed
    // before its display is disconnected.
    if (watch_) g_source_remove(watch_);
    if (registry_) wl_registry_destroy(registry_);
    wl_display_disconnect(display_);
}

std::uint32_t WaylandConnection::version(const std::string& interface) const {
    // Zero stands for an interface that is not offered, as real versions start at 1.
    auto found = versions_.find(interface);
    return found == versions_.end() ? 0 : found->second;
}

std::uint32_t WaylandConnection::name(const std::string& interface) const {
    auto found = names_.find(interface);
    return found == names_.end() ? 0 : found->second;
}

void* WaylandConnection::bindGlobal(const wl_interface& interface, std::uint32_t version, std::uint32_t minimum) {
    const std::uint32_t offered = this->version(interface.name);
    if (offered == 0 || offered < minimum) return nullptr;
    // Binds the lower of the two versions: offered 3 and wanted 5 gives 3. With a minimum of 4,
    // the same offer gives nullptr.
    return wl_registry_bind(registry_, name(interface.name), &interface, std::min(offered, version));
}

void WaylandConnection::dispatchPending() {
    if (broken_) return;
    // Reading can be prepared only when the queue is empty, so events already queued are run
    // first.
    while (wl_display_prepare_read(display_) != 0) {
        if (wl_display_dispatch_pending(display_) < 0) {
            broken_ = true;
            return;
        }
    }
    wl_display_flush(display_);
    pollfd ready{wl_display_get_fd(display_), POLLIN, 0};
    // A zero timeout only looks. Each successful prepare must be matched by a read or a cancel, or
    // other threads reading this display would wait forever.
    if (poll(&ready, 1, 0) > 0) {
        wl_display_read_events(display_);
    } else {
        wl_display_cancel_read(display_);
    }
    wl_display_dispatch_pending(display_);
    wl_display_flush(display_);
    // Picks up a failure of the read, dispatch or flush calls above, whose results are not looked
    // at.
    if (wl_display_get_error(display_) != 0) broken_ = true;
}

bool WaylandConnection::roundTrip(std::chrono::milliseconds limit) {
    if (broken_) return false;
    const Clock::time_point deadline = Clock::now() + limit;
    bool answered = false;
    wl_callback* sync = wl_display_sync(display_);
    wl_callback_add_listener(sync, &kAnsweredListener, &answered);
    Wait wait = Wait::goOn;
    while (wait == Wait::goOn) wait = awaitEvents(deadline, answered);
    // The callback holds a pointer to the local `answered`; destroying it keeps a late answer from
    // writing there after the return.
    wl_callback_destroy(sync);
    // Running out of time counts as failed and breaks the connection for good. An exit request
    // only makes this call return false.
    if (wait == Wait::failed) broken_ = true;
    return wait == Wait::answered;
}

// One wait for the compositor's events, then they are run.
WaylandConnection::Wait WaylandConnection::awaitEvents(Clock::time_point deadline, const bool& answered) {
    while (wl_display_prepare_read(display_) != 0) {
        if (wl_display_dispatch_pending(display_) < 0) return Wait::failed;
    }
    // Running the queued events may already have brought the answer; polling now could wait for
    // nothing.
    if (answered) {
        wl_display_cancel_read(display_);
        return Wait::answered;
    }
    // A compositor that stopped reading leaves requests unsent: the wait is
    // for room to send them too.
    const bool unsent = wl_display_flush(display_) < 0;
    if (unsent && errno != EAGAIN) {
        wl_display_cancel_read(display_);
        return Wait::failed;
    }
    // Rounded up, so that 0.4 ms left still polls for 1 ms rather than ending early.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd watched[2] = {{wl_display_get_fd(display_), static_cast<short>(POLLIN | (unsent ? POLLOUT : 0)), 0},
                         {exitRequest_, POLLIN, 0}};
    // The cap keeps a very long limit within poll's int; past the deadline, ready is 0, the same
    // as a timeout.
    const int ready = left > 0 ? poll(watched, 2, static_cast<int>(std::min<long long>(left, 1 << 30))) : 0;
    if (ready < 0 && errno == EINTR) {
        wl_display_cancel_read(display_);
        // A signal is no failure: the next turn works out the time left from the same deadline.
        return Wait::goOn;
    }
    if (ready <= 0) {
        wl_display_cancel_read(display_);
        return Wait::failed;
    }
    if (watched[0].revents & (POLLIN | POLLERR | POLLHUP)) {
        if (wl_display_read_events(display_) < 0) return Wait::failed;
    } else {
        // Woken only by room to send or by the exit request: there is nothing to read, and the
        // next turn flushes again.
        wl_display_cancel_read(display_);
    }
    if (wl_display_dispatch_pending(display_) < 0) return Wait::failed;
    // Tested before the exit request, so an answer that arrives together with one still counts.
    if (answered) return Wait::answered;
    if (watched[1].revents != 0) return Wait::interrupted;
    return Wait::goOn;
}

void WaylandConnection::watch() {
    if (watch_ || broken_) return;
    watch_ = g_unix_fd_add(
        wl_display_get_fd(display_), static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
        [](int, GIOCondition condition, gpointer data) -> gboolean {
            auto& self = *static_cast<WaylandConnection*>(data);
            // Runs before the hang-up is looked at, so that events sent just before it are still
            // handled.
            self.dispatchPending();
            if (!self.broken_ && !(condition & (G_IO_HUP | G_IO_ERR))) return G_SOURCE_CONTINUE;
            self.broken_ = true;
            // Returning G_SOURCE_REMOVE destroys the source; clearing the id keeps the destructor
            // from removing it a second time.
            self.watch_ = 0;
            return G_SOURCE_REMOVE;
        },
        this);
}

}  // namespace hark
