#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "platform/linux/clipboard/selection_flavour.h"

namespace hark {

// The hidden argument that makes the program a clipboard keeper.
inline constexpr std::string_view kKeepClipboardArgument = "--keep-clipboard";

// Starts the keeper: a fresh run of this program, in a session of its own
// with its standard streams on /dev/null, that takes CLIPBOARD over from
// `owner` (this process's window) and serves `flavours` until another client
// takes the selection. They reach it through a memory file. True once the
// keeper owns the selection; false when it could not start, or CLIPBOARD was
// no longer `owner`'s, within about a second.
bool startClipboardKeeper(const std::vector<SelectionFlavour>& flavours, unsigned long owner);

// The keeper's life, when the program was run as `hark --keep-clipboard
// SNAPSHOT-FD READY-FD OWNER`; gives the exit status.
int runClipboardKeeper(int argc, char** argv);

// The snapshot as the keeper receives it.
std::string encodeFlavours(const std::vector<SelectionFlavour>& flavours);
std::optional<std::vector<SelectionFlavour>> decodeFlavours(std::string_view bytes);

}  // namespace hark
