/*
 * Binds the focus probe to a command row, whose captured references must outlive the row.
 */
#include "focus/focus_row.h"

namespace hark {

CommandRow focusRow(Accessibility& accessibility, const EditableRoles& editableRoles) {
    return {"focus", [&accessibility, &editableRoles](const JsonObject&) {
                return RowResult{true, focusedTextBox(accessibility, editableRoles)};
            }};
}

}  // namespace hark
