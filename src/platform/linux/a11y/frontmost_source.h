#pragma once

#include <optional>

#include "platform/accessibility.h"

namespace hark {

// Where the frontmost application comes from: the X session's active window,
// or on Wayland the accessibility tree's active frame.
class FrontmostSource {
public:
    virtual ~FrontmostSource() = default;
    // The application with the keyboard focus; nothing without one.
    virtual std::optional<FrontmostApplication> application() = 0;
};

}  // namespace hark
