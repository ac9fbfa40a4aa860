#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "platform/linux/a11y/frontmost_source.h"

typedef struct _GDBusConnection GDBusConnection;

namespace hark {

// The frontmost application of a session without an X active window
// (Wayland): the application on the accessibility bus whose frame (or
// window, or dialog) has the state ACTIVE. Its process id and name come from
// AT-SPI; its application id is the reverse-DNS name it owns on the session
// bus (a GApplication's id), when it owns one. An application that is not on
// the accessibility bus (a terminal without accessibility) is not found:
// nothing. Each bus call is bounded by `callTimeoutMs`, joining the buses
// too: until the accessibility bus answers in time there is no frontmost
// application, and it is looked for again at most every kBusRecheckInterval.
class AtspiFrontmost final : public FrontmostSource {
public:
    explicit AtspiFrontmost(int callTimeoutMs) : callTimeoutMs_(callTimeoutMs) {}
    ~AtspiFrontmost() override;
    AtspiFrontmost(const AtspiFrontmost&) = delete;
    AtspiFrontmost& operator=(const AtspiFrontmost&) = delete;

    std::optional<FrontmostApplication> application() override;

    static constexpr std::chrono::seconds kBusRecheckInterval{1};

private:
    bool busJoined();
    std::optional<std::string> applicationId(std::int32_t processIdentifier);

    int callTimeoutMs_;
    bool busJoined_ = false;
    std::optional<std::chrono::steady_clock::time_point> lastBusCheck_;
    std::optional<FrontmostApplication> last_;
    // The session bus, kept once connected, and the application id found
    // for the latest frontmost process (asked again when another one is).
    GDBusConnection* bus_ = nullptr;
    std::optional<std::pair<std::int32_t, std::optional<std::string>>> idOf_;
};

// Whether a bus name looks like an application id: reverse-DNS with at
// least three parts, not one of the desktop's own services.
bool looksLikeApplicationId(const std::string& busName);

}  // namespace hark
