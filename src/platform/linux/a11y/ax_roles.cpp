/*
 * Maps an AT-SPI role name and its traits to an AX role name, with special cases for editable text
 * and combo boxes.
 */
#include "platform/linux/a11y/ax_roles.h"

#include <cctype>

namespace hark {

namespace {

std::string camelCase(std::string_view name) {
    std::string result;
    bool wordStart = true;
    for (const char c : name) {
        if (c == ' ' || c == '-' || c == '_') {
            wordStart = true;
            continue;
        }
        // toupper() is undefined for negative values, hence the unsigned char cast.
        result += wordStart ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
        wordStart = false;
    }
    return result;
}

}  // namespace

std::string axRoleName(std::string_view atspiRoleName, const RoleTraits& traits) {
    const bool textBox = atspiRoleName == "text" || atspiRoleName == "entry";
    if (traits.editable && (textBox || atspiRoleName == "password text" || atspiRoleName == "spin button")) {
        // Multi-line wins over search when both are set. Text that is not editable skips this
        // block and becomes "AXText".
        if (textBox && traits.multiLine) return "AXTextArea";
        if (textBox && traits.search) return "AXSearchField";
        return "AXTextField";
    }
    // A combo box the user cannot type into is a pop-up button, not a text box.
    if (atspiRoleName == "combo box") return traits.editable ? "AXComboBox" : "AXPopUpButton";
    return "AX" + camelCase(atspiRoleName);
}

}  // namespace hark
