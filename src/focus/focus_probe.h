#pragma once

#include <set>
#include <string>

#include "host/json_object.h"
#include "platform/accessibility.h"

namespace hark {

// Roles that count as text boxes by themselves.
using EditableRoles = std::set<std::string>;
EditableRoles makeEditableRoles();

// {"focus", "role", "app"}: whether the focused element of the frontmost
// application takes typed text. Every failure is folded into the report.
using FocusReport = JsonObject;

// Asks the frontmost application to expose its accessibility tree.
void wakeAccessibility(Accessibility& accessibility);

// Classifies the focused element of the frontmost application. Blocks for
// at most three sleeps of 0.05 s while the focus cannot be read.
FocusReport focusedTextBox(Accessibility& accessibility, const EditableRoles& editableRoles);

}  // namespace hark
