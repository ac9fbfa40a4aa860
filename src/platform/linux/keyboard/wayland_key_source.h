#pragma once

#include <chrono>
#include <memory>

#include "platform/event_tap.h"

namespace hark {

// The key source of a Wayland session, where no protocol lets a background
// client watch the keyboard: the input devices themselves when this process
// may read them (every compositor), else KDE's kglobalaccel on the session
// bus (KWin), else nothing (the process then runs without "key" lines).
// `busDeadline` bounds the session bus's answers.
std::unique_ptr<EventTap> createWaylandKeySource(TapCallback callback, std::chrono::milliseconds busDeadline);

}  // namespace hark
