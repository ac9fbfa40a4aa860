#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace hark::testing {

// The clipboard keepers this program left on `display`: processes run as
// "hark --keep-clipboard" whose DISPLAY is `display`.
std::vector<pid_t> clipboardKeepers(const std::string& display);

// The clipboard keepers whose environment holds `entry` ("NAME=VALUE"): a
// test that starts the process with an entry of its own finds its keeper.
std::vector<pid_t> clipboardKeepersWithEnvironment(const std::string& entry);

// Where a process works: the target of /proc/PID/cwd ("" once it is gone).
std::string workingDirectory(pid_t pid);

// Waits until `pid` has ended; false when it was still running after
// `limit`. For a process that is not this one's child.
bool processEnds(pid_t pid, std::chrono::milliseconds limit);

// Sends SIGTERM to `pid` and waits until it has ended; false when it was
// still running after `limit`. For a process that is not this one's child.
bool endProcess(pid_t pid, std::chrono::milliseconds limit);

// Ends the keepers whose environment holds `entry` when it goes out of
// scope, so that a test failing midway leaves none running.
class KeepersEndedAtScopeExit {
public:
    explicit KeepersEndedAtScopeExit(std::string entry) : entry_(std::move(entry)) {}
    ~KeepersEndedAtScopeExit();
    KeepersEndedAtScopeExit(const KeepersEndedAtScopeExit&) = delete;
    KeepersEndedAtScopeExit& operator=(const KeepersEndedAtScopeExit&) = delete;

private:
    std::string entry_;
};

}  // namespace hark::testing
