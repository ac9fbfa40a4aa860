#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/linux/a11y/frontmost_source.h"

namespace hark {

// The frontmost application of a session without an X active window
// (Wayland): the application on the accessibility bus whose frame (or
// window, or dialog) has the state ACTIVE. Its process id and name come from
// AT-SPI; its application id is the reverse-DNS name it owns on the session
// bus (a GApplication's id), when it owns one. An application that is not on
// the accessibility bus (a terminal without accessibility) is not found:
// nothing. Each bus call is bounded by `callTimeoutMs`.
class AtspiFrontmost final : public FrontmostSource {
public:
    explicit AtspiFrontmost(int callTimeoutMs) : callTimeoutMs_(callTimeoutMs) {}

    std::optional<FrontmostApplication> application() override;

private:
    std::optional<std::string> applicationId(std::int32_t processIdentifier);

    int callTimeoutMs_;
    std::optional<FrontmostApplication> last_;
};

// Whether a bus name looks like an application id: reverse-DNS with at
// least three parts, not one of the desktop's own services.
bool looksLikeApplicationId(const std::string& busName);

}  // namespace hark
