#include "platform/linux/keystroke/mutter_keystroke_poster.h"

#include <xkbcommon/xkbcommon-keysyms.h>

#include "platform/linux/wayland/mutter_remote_desktop.h"

namespace hark {

void MutterKeystrokePoster::postPasteChord() {
    const bool terminal = focusedIsTerminal_ && focusedIsTerminal_();
    session_.keysym(XKB_KEY_Control_L, true);
    if (terminal) session_.keysym(XKB_KEY_Shift_L, true);
    session_.keysym(XKB_KEY_v, true);
    session_.keysym(XKB_KEY_v, false);
    if (terminal) session_.keysym(XKB_KEY_Shift_L, false);
    session_.keysym(XKB_KEY_Control_L, false);
}

}  // namespace hark
