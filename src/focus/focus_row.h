#pragma once

#include "focus/focus_probe.h"
#include "host/command_table.h"

namespace hark {

// "focus": no arguments; replies "ok" true with the report's three entries.
CommandRow focusRow(Accessibility& accessibility, const EditableRoles& editableRoles);

}  // namespace hark
