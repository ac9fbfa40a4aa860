/*
 * Finds and ends background clipboard processes by scanning /proc. A process counts when its
 * command line has the keeper flag and its environment holds the wanted entry. Waiting and ending
 * share waitForEnd(), which works on a process descriptor and not on the bare number, and the
 * scope guard combines the scan with endProcess().
 */
#include "support/clipboard_keepers.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

namespace hark::testing {

namespace {

// A file that cannot be opened, as when the process has just gone, reads as empty and so matches
// nothing.
std::string contents(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Entries in environ each end in a NUL, so matching with the NULs finds whole entries:
// "DISPLAY=:1" matches neither "DISPLAY=:10" nor "WAYLAND_DISPLAY=:1".
bool holdsEntry(const std::string& environment, const std::string& entry) {
    return environment.starts_with(entry + std::string(1, '\0')) ||
           environment.find(std::string(1, '\0') + entry + std::string(1, '\0')) != std::string::npos;
}

}  // namespace

std::vector<pid_t> clipboardKeepersWithEnvironment(const std::string& entry) {
    std::vector<pid_t> keepers;
    std::error_code error;
    for (const auto& process : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = process.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string command = contents(process.path() / "cmdline");
        // The length is given because the literal starts with a NUL: 1 + 16 + 1 = 18 bytes. That
        // leading NUL means the flag must follow another argument.
        if (command.find(std::string("\0--keep-clipboard\0", 18)) == std::string::npos) continue;
        if (!holdsEntry(contents(process.path() / "environ"), entry)) continue;
        keepers.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return keepers;
}

std::vector<pid_t> clipboardKeepers(const std::string& display) {
    return clipboardKeepersWithEnvironment("DISPLAY=" + display);
}

std::string workingDirectory(pid_t pid) {
    std::error_code error;
    return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/cwd", error).string();
}

namespace {

// Waits on a process descriptor of `pid`, readable once the process has
// ended, whoever reaps it, and never another process that took the number
// over; with `signal` sent to it first.
bool waitForEnd(pid_t pid, std::optional<int> signal, std::chrono::milliseconds limit) {
    const int process = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    // ESRCH means the process is already gone, which counts as ended; any other failure reports
    // false.
    if (process < 0) return errno == ESRCH;
    if (signal) ::syscall(SYS_pidfd_send_signal, process, *signal, nullptr, 0);
    pollfd ended{process, POLLIN, 0};
    const bool done = ::poll(&ended, 1, static_cast<int>(limit.count())) == 1;
    ::close(process);
    return done;
}

}  // namespace

bool processEnds(pid_t pid, std::chrono::milliseconds limit) { return waitForEnd(pid, std::nullopt, limit); }

bool endProcess(pid_t pid, std::chrono::milliseconds limit) { return waitForEnd(pid, SIGTERM, limit); }

KeepersEndedAtScopeExit::~KeepersEndedAtScopeExit() {
    for (pid_t keeper : clipboardKeepersWithEnvironment(entry_)) endProcess(keeper, std::chrono::seconds(10));
}

}  // namespace hark::testing
