#pragma once

#include <filesystem>

#include "support/desktop_env.h"

namespace hark::testing {

// KWin offers its fake input only to an executable that a .desktop file
// names with X-KDE-Wayland-Interfaces (cmake --install puts one in place for
// hark). Writes such a file for `executable` into the desktop's data home,
// once: KWin does not read a rewritten file again.
void allowKwinFakeInput(const DesktopEnv& desktop, const std::filesystem::path& executable);

}  // namespace hark::testing
