/*
 * Checks that the X server has the XInput extension at 2.2 or later.
 */
#include "platform/linux/x11/xinput_version.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

namespace hark {

bool offersXInput22(Display* display, int& opcode) {
    int event = 0, error = 0;
    if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error)) return false;
    // Sent as the wanted version, then overwritten with the server's answer.
    int major = 2, minor = 2;
    if (XIQueryVersion(display, &major, &minor) != Success) return false;
    return major > 2 || (major == 2 && minor >= 2);
}

}  // namespace hark
