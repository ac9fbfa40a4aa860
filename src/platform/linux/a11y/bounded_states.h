#pragma once

#include <cstdint>
#include <string>

#include "platform/accessibility.h"

typedef struct _AtspiAccessible AtspiAccessible;

namespace hark {

// The state set of an AT-SPI object as a bit mask (bit n: AtspiStateType
// n), asked afresh within `timeoutMs`. libatspi's own state read neither
// reports a failure nor skips its cache. 0, -25202 when the application or
// object is gone, -25204 when it did not answer in time.
AXError readStates(AtspiAccessible* accessible, int timeoutMs, std::uint64_t& states);

// The number of children of an AT-SPI object, asked afresh within
// `timeoutMs`, with the same codes. libatspi's own read of an application
// that does not answer can wait its timeout twice.
AXError readChildCount(AtspiAccessible* accessible, int timeoutMs, int& count);

// The name of an AT-SPI object, asked afresh within `timeoutMs`, with the
// same codes. libatspi's own read dispatches other messages while it waits.
AXError readName(AtspiAccessible* accessible, int timeoutMs, std::string& name);

}  // namespace hark
