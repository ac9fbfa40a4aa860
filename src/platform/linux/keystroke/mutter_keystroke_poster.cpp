#include "platform/linux/keystroke/mutter_keystroke_poster.h"

#include <xkbcommon/xkbcommon-keysyms.h>

#include "platform/linux/wayland/mutter_remote_desktop.h"

namespace hark {

void MutterKeystrokePoster::postPasteChord() {
    session_.keysym(XKB_KEY_Control_L, true);
    session_.keysym(XKB_KEY_v, true);
    session_.keysym(XKB_KEY_v, false);
    session_.keysym(XKB_KEY_Control_L, false);
}

}  // namespace hark
