#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/clipboard/clipboard_snapshot_encoding.h"
#include "platform/pasteboard.h"

namespace hark {

// The hidden argument that makes the program a clipboard keeper, followed
// by the clipboard it keeps and what that one needs.
inline constexpr std::string_view kKeepClipboardArgument = "--keep-clipboard";
inline constexpr std::string_view kXSelectionKeeper = "x11";
inline constexpr std::string_view kDataControlKeeper = "wayland";

// The keeper started by default: this process's own executable.
inline constexpr std::string_view kOwnExecutable = "/proc/self/exe";

// The descriptors a keeper is given: its snapshot (a memory file), and the
// pipe on which it writes kKeeperServes once it serves.
inline constexpr int kKeeperSnapshotFd = 3;
inline constexpr int kKeeperReadyFd = 4;
inline constexpr char kKeeperServes = 1;

// Starts `executable` with `argv` as a process that owes this one nothing: a
// session of its own, working directory "/", standard streams on /dev/null,
// default signal dispositions and an empty signal mask, and of this
// process's descriptors only `passed`, as its 3, 4, ... in that order. The
// process id, or nothing when it could not be started.
std::optional<pid_t> spawnDetached(const std::string& executable, const std::vector<std::string>& argv,
                                   const std::vector<int>& passed);

// A keeper on its way: its process id, and the read end of its ready pipe,
// which the caller closes.
struct StartedKeeper {
    pid_t pid = 0;
    int ready = -1;
};

// Starts `executable` as `hark --keep-clipboard KEEPER-ARGUMENTS...` with
// `snapshot` and a ready pipe.
std::optional<StartedKeeper> spawnClipboardKeeper(const std::string& executable,
                                                  const std::vector<std::string>& keeperArguments,
                                                  const ClipboardSnapshotView& snapshot);

// Reads the byte a keeper writes on its ready pipe: whether it serves.
bool keeperServes(int ready);

// The keeper's side: the snapshot it was given (its descriptor closed after).
std::optional<PasteboardItemData> takeKeeperSnapshot();
// The keeper's side: tells its starter whether it serves, once.
void tellKeeperServes(bool serves);

}  // namespace hark
