#pragma once

#include <functional>
#include <string_view>

#include "platform/accessibility.h"

namespace hark {

// Whether the focused application is a terminal, asked at each paste: a
// terminal takes Control+Shift+V where other applications take Control+V.
using TerminalTest = std::function<bool()>;

// Whether a window's WM_CLASS (instance and class names) names a terminal
// emulator, which pastes the clipboard on Control+Shift+V.
bool isTerminalClass(std::string_view instance, std::string_view windowClass);

// Whether an application found through the accessibility tree is a terminal:
// by its application id (a KDE application's "-<pid>" instance suffix
// ignored) or by its name (the program name a toolkit reports).
bool isTerminalApplication(const FrontmostApplication& application);

}  // namespace hark
