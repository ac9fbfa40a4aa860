#pragma once

#include <chrono>
#include <string>

#include "support/desktop_env.h"

namespace hark::testing {

// The user's keyboard layouts on the desktop's KWin, set as System Settings
// sets them: kxkbrc in the desktop's config home, then the reloadConfig
// signal KWin listens to. `layouts` as XKB names them ("us", "ru,us").
// KWin compiles the new keymap a moment later: this waits until the keymap
// KWin gives its clients names the layouts, in order; false if that did not
// happen within `limit`.
bool setKwinLayout(const DesktopEnv& desktop, const std::string& layouts, const std::string& options = "",
                   std::chrono::milliseconds limit = std::chrono::seconds(20));

// Whether the keymap the compositor gives its clients names `layouts`, in
// order, now or within `limit` (a change under way).
bool compositorKeymapNames(const DesktopEnv& desktop, const std::string& layouts,
                           std::chrono::milliseconds limit = std::chrono::milliseconds(0));

// Whether an XKB keymap text's groups are those of `layouts` ("ru,us":
// Russian first, English (US) second), by the groups' names.
bool keymapNamesLayouts(const std::string& keymap, const std::string& layouts);

}  // namespace hark::testing
