#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "platform/linux/process/exit_signals.h"

struct wl_display;
struct wl_interface;
struct wl_registry;

namespace hark {

// Which compositor serves the session, as far as its globals tell: each
// offers interfaces of its own family.
enum class Compositor { wlroots, kwin, mutter, other };

// The compositor named by the interfaces it offers.
Compositor compositorOffering(const std::map<std::string, std::uint32_t>& globals);

// A connection to the Wayland compositor of the session, with the
// compositor's globals (interface name and version) read once when it
// opens. Every wait on the compositor is bounded: a stopped compositor
// accepts connections and never replies, and libwayland's own round trip
// would wait for it for ever.
class WaylandConnection {
public:
    // How long a round trip waits for the compositor's answer by default.
    static constexpr std::chrono::milliseconds kRoundTripLimit{2000};

    // Connects to $WAYLAND_DISPLAY and reads the registry; nothing when the
    // variable is unset, nobody listens there, or the compositor does not
    // answer within `deadline`. Its round trips give up once `exitRequest`
    // turns readable (-1: never).
    static std::unique_ptr<WaylandConnection> open(std::chrono::milliseconds deadline = kRoundTripLimit,
                                                   int exitRequest = exitRequestFd());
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

    // The first global offering `interface`, bound at the lower of `version`
    // and the version offered; nullptr when it is not offered, or offered
    // below `minimum`.
    template <typename Proxy>
    Proxy* bind(const wl_interface& interface, std::uint32_t version, std::uint32_t minimum = 1) {
        return static_cast<Proxy*>(bindGlobal(interface, version, minimum));
    }

    // Sends the requests made so far and runs the events the socket holds,
    // without waiting.
    void dispatchPending();
    // Sends the requests made so far and runs events until the compositor
    // has handled them all: true. False at once on a broken connection.
    // False, the connection broken from then on, when the compositor did not
    // answer within `limit` or the connection failed. False, the connection
    // still usable, when the exit request came first: the process's exit
    // never waits on the compositor.
    bool roundTrip(std::chrono::milliseconds limit = kRoundTripLimit);
    // Runs the compositor's events from the main loop as they come, until
    // the connection breaks or the compositor hangs up.
    void watch();

    bool broken() const { return broken_; }
    // From now on the connection counts as broken: its user gave up on it.
    void markBroken() { broken_ = true; }

private:
    enum class Wait { goOn, answered, interrupted, failed };

    WaylandConnection(wl_display* display, int exitRequest);
    void* bindGlobal(const wl_interface& interface, std::uint32_t version, std::uint32_t minimum);
    Wait awaitEvents(std::chrono::steady_clock::time_point deadline, const bool& answered);

    wl_display* display_;
    wl_registry* registry_ = nullptr;
    int exitRequest_;
    unsigned watch_ = 0;
    bool broken_ = false;
    std::map<std::string, std::uint32_t> versions_;
    std::map<std::string, std::uint32_t> names_;
};

}  // namespace hark
