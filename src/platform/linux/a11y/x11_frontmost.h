#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <xcb/xcb.h>

#include "platform/accessibility.h"
#include "platform/linux/a11y/frontmost_source.h"

namespace hark {

// The application of the X session's active window, read over a connection
// of its own. Every request's error comes back with its reply, so a window
// destroyed meanwhile is "none", never a fault.
class X11Frontmost final : public FrontmostSource {
public:
    X11Frontmost() = default;
    ~X11Frontmost() override;
    X11Frontmost(const X11Frontmost&) = delete;
    X11Frontmost& operator=(const X11Frontmost&) = delete;

    // The active window (_NET_ACTIVE_WINDOW, else the input focus climbed to
    // the window that carries _NET_WM_PID) as pid, application id and
    // WM_CLASS class; nothing without such a window or pid.
    std::optional<FrontmostApplication> application() override;

private:
    bool connect();
    xcb_atom_t atom(const char* name);
    xcb_get_property_cookie_t ask(xcb_window_t window, xcb_atom_t name, xcb_atom_t type);
    std::optional<std::string> text(xcb_get_property_cookie_t cookie);
    std::optional<std::uint32_t> cardinal(xcb_get_property_cookie_t cookie);
    xcb_window_t focusedTopLevel();

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_atom_t activeWindow_ = 0, wmPid_ = 0, gtkApplicationId_ = 0, kdeDesktopFile_ = 0, utf8String_ = 0;
};

}  // namespace hark
