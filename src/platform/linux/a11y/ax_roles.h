#pragma once

#include <string>
#include <string_view>

namespace hark {

// What the states and attributes of an AT-SPI object add to its role.
struct RoleTraits {
    bool editable = false;   // EDITABLE and not READ_ONLY
    bool multiLine = false;  // MULTI_LINE
    bool search = false;     // the toolkit marks the entry as a search field
};

// The "AXRole" of an AT-SPI object from its role name ("push button") and
// traits: editable text boxes by kind, every other role "AX" + CamelCase.
std::string axRoleName(std::string_view atspiRoleName, const RoleTraits& traits);

}  // namespace hark
