#pragma once

// GTK in the test process itself, on the virtual desktop: for tests that own
// or read the clipboard, or show a widget for the process to type into.
// Header-only: the users link GTK through the Linux layer.

#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <functional>

#include "support/desktop_env.h"

namespace hark::testing {

// Takes over the desktop's environment (DISPLAY and the rest) and starts
// GTK without the accessibility bridge. False when GTK cannot start.
inline bool startGtkOnDesktop(const DesktopEnv& desktop) {
    for (const std::string& name : desktop.unset) unsetenv(name.c_str());
    for (const auto& [name, value] : desktop.variables) setenv(name.c_str(), value.c_str(), 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    return gtk_init_check(nullptr, nullptr);
}

// Runs everything GTK's loop has ready.
inline void pumpGtk() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

// Serves GTK's loop until `done` holds; false if `limit` passed first.
inline bool pumpGtkUntil(const std::function<bool()>& done,
                         std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        pumpGtk();
        g_usleep(500);
    }
    return true;
}

}  // namespace hark::testing
