#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "platform/linux/clipboard/selection_flavour.h"

namespace hark {

// How long the start of the X11 keeper is waited for: a busy machine may
// take seconds to start a program that loads GTK.
inline constexpr std::chrono::milliseconds kKeeperStartLimit{5000};

// Starts the X11 clipboard keeper (keeper_spawn.h), which takes CLIPBOARD
// over from `owner` (this process's window) and serves `flavours` until
// another client takes the selection. True once the keeper owns the
// selection; false when it could not start, or CLIPBOARD was no longer
// `owner`'s, within kKeeperStartLimit.
bool startXSelectionKeeper(const std::vector<SelectionFlavour>& flavours, unsigned long owner);

// The keeper's life, when the program was run as `hark --keep-clipboard x11
// OWNER`, given the arguments after "x11"; gives the exit status.
int runXSelectionKeeper(const std::vector<std::string>& arguments);

}  // namespace hark
