#pragma once

#include "platform/accessibility.h"

namespace hark {

// Whether sway's focused window is a terminal, by its app id (or X class)
// over sway's IPC: every client counts, with accessibility or without.
bool swayFocusIsTerminal();

// Whether the frontmost application is a terminal, by its application id
// and name in the accessibility tree (KWin, mutter): a terminal without
// accessibility (foot) is not seen, and gets Control+V.
bool frontmostIsTerminal(Accessibility& accessibility);

}  // namespace hark
