#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

struct wl_display;

namespace hark {

// Which compositor serves the session, as far as its globals tell: each
// offers interfaces of its own family.
enum class Compositor { wlroots, kwin, mutter, other };

// The compositor named by the interfaces it offers.
Compositor compositorOffering(const std::map<std::string, std::uint32_t>& globals);

// The process's connection to the Wayland compositor of the session, with
// the compositor's globals (interface name and version) read once at start.
class WaylandConnection {
public:
    // Connects to $WAYLAND_DISPLAY and reads the registry; nothing when the
    // variable is unset, nobody listens there, or the compositor does not
    // answer within `deadline` (a stopped compositor accepts connections and
    // never replies).
    static std::unique_ptr<WaylandConnection> open(std::chrono::milliseconds deadline);
    ~WaylandConnection();
    WaylandConnection(const WaylandConnection&) = delete;
    WaylandConnection& operator=(const WaylandConnection&) = delete;

    wl_display* display() const { return display_; }
    // The version of `interface` the compositor offers; 0 when it offers none.
    std::uint32_t version(const std::string& interface) const;
    bool offers(const std::string& interface) const { return version(interface) != 0; }
    // The registry name of the global, for binding; 0 when not offered.
    std::uint32_t name(const std::string& interface) const;
    Compositor compositor() const { return compositorOffering(versions_); }

private:
    explicit WaylandConnection(wl_display* display) : display_(display) {}
    bool readRegistry(std::chrono::steady_clock::time_point deadline);

    wl_display* display_;
    std::map<std::string, std::uint32_t> versions_;
    std::map<std::string, std::uint32_t> names_;
};

}  // namespace hark
