#pragma once

#include <memory>

#include "support/wayland_input.h"

namespace hark::testing {

// Keys and clicks through mutter's org.gnome.Mutter.RemoteDesktop on the
// desktop's session bus (no dialog; the session lives as long as the object).
std::unique_ptr<WaylandInput> openMutterRemoteInput(const DesktopEnv& desktop);

}  // namespace hark::testing
