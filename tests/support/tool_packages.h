#pragma once

#include <string>
#include <string_view>

namespace hark::testing {

// The Debian package that provides `tool` (a program name or path the tests
// and the rig run), or "" for one not listed. Used to turn a missing program
// into a failure that says what to install.
std::string packageOf(std::string_view tool);

// "cannot start TOOL: not installed (Debian package P; scripts/setup test
// installs it)", or without the package when it is not listed.
std::string notInstalledMessage(std::string_view tool);

}  // namespace hark::testing
