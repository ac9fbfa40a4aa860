#pragma once

#include <optional>
#include <string>

namespace hark {

// The application id of sway's focused window (its Wayland app_id, or the
// X class of an Xwayland window), asked over sway's IPC socket ($SWAYSOCK).
// Nullopt when sway does not answer within a short limit or nothing has focus.
std::optional<std::string> swayFocusedApplication();

}  // namespace hark
