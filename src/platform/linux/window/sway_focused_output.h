#pragma once

#include <optional>
#include <string>

#include "platform/floating_panel.h"

namespace hark {

// The layout rectangle (toolkit coordinates: y down from the layout's top
// left) of the output sway has focused, the one holding the focused window,
// asked over sway's IPC socket `$SWAYSOCK` within `timeoutMs`; nothing
// elsewhere or on any failure.
std::optional<Rect> swayFocusedOutput(int timeoutMs);

// The focused output's rectangle in a get_outputs reply (JSON).
std::optional<Rect> focusedOutputIn(const std::string& reply);

}  // namespace hark
