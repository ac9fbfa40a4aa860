#pragma once

typedef struct _XDisplay Display;

namespace hark {

// Whether the display offers XInput 2.2 (raw events that keep coming while
// another client grabs the keyboard); sets the extension's opcode.
bool offersXInput22(Display* display, int& opcode);

}  // namespace hark
