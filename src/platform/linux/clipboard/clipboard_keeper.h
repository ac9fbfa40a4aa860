#pragma once

#include <string>
#include <vector>

namespace hark {

// The keeper's life when the program was run as `hark --keep-clipboard
// KEEPER ...` (keeper_spawn.h), given the arguments after
// kKeepClipboardArgument: the X11 or the Wayland keeper, as KEEPER names
// it. Gives the exit status.
int runClipboardKeeper(const std::vector<std::string>& arguments);

}  // namespace hark
