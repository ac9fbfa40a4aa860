#pragma once

#include <string_view>

namespace hark {

// Whether a window's WM_CLASS (instance and class names) names a terminal
// emulator, which pastes the clipboard on Control+Shift+V.
bool isTerminalClass(std::string_view instance, std::string_view windowClass);

}  // namespace hark
