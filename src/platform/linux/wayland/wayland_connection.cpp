#include "platform/linux/wayland/wayland_connection.h"

#include <poll.h>
#include <wayland-client.h>

#include <algorithm>
#include <cstdlib>

namespace hark {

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

std::unique_ptr<WaylandConnection> WaylandConnection::open(std::chrono::milliseconds deadline) {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    if (name == nullptr || *name == '\0') return nullptr;
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) return nullptr;
    std::unique_ptr<WaylandConnection> connection(new WaylandConnection(display));
    if (!connection->readRegistry(std::chrono::steady_clock::now() + deadline)) return nullptr;
    return connection;
}

WaylandConnection::~WaylandConnection() { wl_display_disconnect(display_); }

std::uint32_t WaylandConnection::version(const std::string& interface) const {
    auto found = versions_.find(interface);
    return found == versions_.end() ? 0 : found->second;
}

std::uint32_t WaylandConnection::name(const std::string& interface) const {
    auto found = names_.find(interface);
    return found == names_.end() ? 0 : found->second;
}

// A round trip (the registry's globals, then the sync's done) with a
// deadline: libwayland's own round trip waits for ever.
bool WaylandConnection::readRegistry(std::chrono::steady_clock::time_point deadline) {
    static const wl_registry_listener registryListener{
        .global =
            [](void* data, wl_registry*, std::uint32_t name, const char* interface, std::uint32_t version) {
                auto* self = static_cast<WaylandConnection*>(data);
                self->versions_[interface] = version;
                self->names_[interface] = name;
            },
        .global_remove = [](void*, wl_registry*, std::uint32_t) {},
    };
    static const wl_callback_listener doneListener{
        .done = [](void* data, wl_callback*, std::uint32_t) { *static_cast<bool*>(data) = true; },
    };
    wl_registry* registry = wl_display_get_registry(display_);
    wl_registry_add_listener(registry, &registryListener, this);
    bool done = false;
    wl_callback* sync = wl_display_sync(display_);
    wl_callback_add_listener(sync, &doneListener, &done);

    bool failed = false;
    while (!done && !failed) {
        while (wl_display_prepare_read(display_) != 0) wl_display_dispatch_pending(display_);
        wl_display_flush(display_);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd watched{wl_display_get_fd(display_), POLLIN, 0};
        if (left.count() <= 0 || poll(&watched, 1, static_cast<int>(std::max<long>(left.count(), 1))) <= 0) {
            wl_display_cancel_read(display_);
            failed = true;
            break;
        }
        failed = wl_display_read_events(display_) < 0 || wl_display_dispatch_pending(display_) < 0;
    }
    wl_callback_destroy(sync);
    wl_registry_destroy(registry);
    return done && !failed;
}

}  // namespace hark
