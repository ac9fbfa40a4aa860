#pragma once

#include "platform/accessibility.h"

namespace hark {

// The result codes hosts already know from other desktops, for the same
// conditions (see the README's table).
inline constexpr AXError kAXErrorInvalidUIElement = -25202;        // the application vanished
inline constexpr AXError kAXErrorCannotComplete = -25204;          // timeout, application not answering
inline constexpr AXError kAXErrorAttributeUnsupported = -25205;    // no such attribute on this element
inline constexpr AXError kAXErrorAPIDisabled = -25211;             // no accessibility bus
inline constexpr AXError kAXErrorNoValue = -25212;                 // the attribute has no value

}  // namespace hark
