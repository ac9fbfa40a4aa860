/*
 * Checks, through one table of cases, how axRoleName turns an AT-SPI role name and its traits into
 * an AX role name.
 */
#include "platform/linux/a11y/ax_roles.h"

#include <gtest/gtest.h>

namespace hark {
namespace {

// Being editable is not enough to make a text box: an editable "slider" stays AXSlider, and an
// editable, multi-line "section" stays AXSection. For "entry" the traits decide: AXTextField when
// editable, AXTextArea with multiLine added, AXSearchField with search added, and plain AXEntry
// when not editable.
TEST(AxRoleName, MapsEditableTextBoxesAndCamelCasesTheRest) {
    struct Case {
        const char* role;
        RoleTraits traits;
        const char* expected;
    };
    const Case cases[] = {
        {"text", {.editable = true}, "AXTextField"},
        {"entry", {.editable = true}, "AXTextField"},
        {"password text", {.editable = true}, "AXTextField"},
        {"spin button", {.editable = true}, "AXTextField"},
        {"text", {.editable = true, .multiLine = true}, "AXTextArea"},
        {"entry", {.editable = true, .multiLine = true}, "AXTextArea"},
        {"entry", {.editable = true, .search = true}, "AXSearchField"},
        {"combo box", {.editable = true}, "AXComboBox"},
        {"combo box", {}, "AXPopUpButton"},
        {"text", {}, "AXText"},  // read-only: not a text box
        {"entry", {.multiLine = true}, "AXEntry"},
        {"password text", {}, "AXPasswordText"},
        {"spin button", {}, "AXSpinButton"},
        {"slider", {.editable = true}, "AXSlider"},
        {"push button", {}, "AXPushButton"},
        {"section", {.editable = true, .multiLine = true}, "AXSection"},
        {"document web", {}, "AXDocumentWeb"},
    };
    for (const Case& c : cases) EXPECT_EQ(axRoleName(c.role, c.traits), c.expected) << c.role;
}

}  // namespace
}  // namespace hark
