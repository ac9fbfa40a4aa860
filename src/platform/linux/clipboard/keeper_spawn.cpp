/*
 * Starts a separate process that takes over a clipboard snapshot, and holds both ends of the
 * exchange with it. On the starting side the snapshot is encoded into a memory file, a pipe is
 * made for the answer, and both descriptors are placed at fixed numbers in the new process. On the
 * keeper's side the same numbers are read back: the snapshot is decoded first, then one byte on
 * the pipe says whether the keeper serves. The starter learns the outcome by reading that byte or
 * the pipe's end.
 */
#include "platform/linux/clipboard/keeper_spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace hark {

namespace {

// False means an error stopped the write, and part of the bytes may already have gone out.
bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// Reads from the descriptor's current offset and returns what arrived before the end of the data
// or the first error.
std::string readAll(int fd) {
    std::string bytes;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return bytes;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
}

void closeAll(const std::vector<int>& fds) {
    for (int fd : fds) close(fd);
}

// What the new process starts with: a session of its own, every signal at
// its default and none blocked, "/" as its working directory, /dev/null as
// its standard streams, `copies` as its 3, 4, ... and no other descriptor.
class DetachedStart {
public:
    // File actions run in the new process in the order they are added here, so the moves to 3, 4,
    // ... must come before the closing of the rest.
    explicit DetachedStart(const std::vector<int>& copies) {
        posix_spawnattr_init(&attributes_);
        posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        sigset_t signals;
        sigemptyset(&signals);
        posix_spawnattr_setsigmask(&attributes_, &signals);
        sigfillset(&signals);
        // The disposition of SIGKILL and SIGSTOP cannot be changed, so they stay out of the set to
        // reset.
        sigdelset(&signals, SIGKILL);
        sigdelset(&signals, SIGSTOP);
        posix_spawnattr_setsigdefault(&attributes_, &signals);

        posix_spawn_file_actions_init(&files_);
        posix_spawn_file_actions_addchdir_np(&files_, "/");
        for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
            posix_spawn_file_actions_addopen(&files_, fd, "/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
        }
        const int first = STDERR_FILENO + 1;
        for (std::size_t i = 0; i < copies.size(); ++i) {
            // dup2 gives the target number without close-on-exec, which is what lets it survive
            // the exec although the copy itself does not.
            posix_spawn_file_actions_adddup2(&files_, copies[i], first + static_cast<int>(i));
        }
        // With two copies this closes everything from 5 up, including inherited descriptors that
        // lack close-on-exec.
        posix_spawn_file_actions_addclosefrom_np(&files_, first + static_cast<int>(copies.size()));
    }
    ~DetachedStart() {
        posix_spawn_file_actions_destroy(&files_);
        posix_spawnattr_destroy(&attributes_);
    }
    DetachedStart(const DetachedStart&) = delete;
    DetachedStart& operator=(const DetachedStart&) = delete;

    // The program is executed after the change to "/", so a relative path would be looked up from
    // there. The argument pointers borrow from `argv`, which must stay unchanged until the call
    // returns.
    std::optional<pid_t> spawn(const std::string& executable, const std::vector<std::string>& argv) const {
        std::vector<char*> arguments;
        for (const std::string& argument : argv) arguments.push_back(const_cast<char*>(argument.c_str()));
        arguments.push_back(nullptr);
        pid_t pid = 0;
        // posix_spawn returns the error number itself, so any nonzero result is a failure and
        // `pid` is not to be used.
        if (posix_spawn(&pid, executable.c_str(), &files_, &attributes_, arguments.data(), environ) != 0) {
            return std::nullopt;
        }
        return pid;
    }

private:
    posix_spawnattr_t attributes_;
    posix_spawn_file_actions_t files_;
};

}  // namespace

// The descriptors in `passed` stay the caller's to close, whether or not the start succeeds.
std::optional<pid_t> spawnDetached(const std::string& executable, const std::vector<std::string>& argv,
                                   const std::vector<int>& passed) {
    // Copies above every target first, so that no descriptor moved to 3,
    // 4, ... overwrites one still to be moved; close-on-exec, so that only
    // the moved ones reach the new process.
    const int firstUnpassed = STDERR_FILENO + 1 + static_cast<int>(passed.size());
    std::vector<int> copies;
    for (int fd : passed) {
        const int copy = fcntl(fd, F_DUPFD_CLOEXEC, firstUnpassed);
        if (copy < 0) {
            closeAll(copies);
            return std::nullopt;
        }
        copies.push_back(copy);
    }
    const std::optional<pid_t> pid = DetachedStart(copies).spawn(executable, argv);
    closeAll(copies);
    return pid;
}

std::optional<StartedKeeper> spawnClipboardKeeper(const std::string& executable,
                                                  const std::vector<std::string>& keeperArguments,
                                                  const ClipboardSnapshotView& snapshot) {
    const int memory = memfd_create("hark-clipboard", MFD_CLOEXEC);
    if (memory < 0) return std::nullopt;
    int ready[2] = {-1, -1};
    // The offset is shared with the keeper's duplicate, so it must be back at 0 for a keeper that
    // reads the file instead of mapping it.
    if (!writeAll(memory, encodeClipboardSnapshot(snapshot)) || lseek(memory, 0, SEEK_SET) != 0 ||
        pipe2(ready, O_CLOEXEC) != 0) {
        close(memory);
        return std::nullopt;
    }
    std::vector<std::string> argv{"hark", std::string(kKeepClipboardArgument)};
    argv.insert(argv.end(), keeperArguments.begin(), keeperArguments.end());
    // Descriptors are numbered by their position in the list below, so memory file first and pipe
    // second must match these constants.
    static_assert(kKeeperSnapshotFd == STDERR_FILENO + 1 && kKeeperReadyFd == kKeeperSnapshotFd + 1);
    const std::optional<pid_t> pid = spawnDetached(executable, argv, {memory, ready[1]});
    close(memory);
    // This process must not keep a write end: if the keeper exits without writing, the reader sees
    // the end of the pipe only once no write end is open.
    close(ready[1]);
    if (!pid) {
        close(ready[0]);
        return std::nullopt;
    }
    return StartedKeeper{*pid, ready[0]};
}

// Blocks until the keeper writes or its end closes. A closed pipe, a read error or another byte
// value all count as not serving.
bool keeperServes(int ready) {
    char byte = 0;
    ssize_t got = 0;
    do {
        got = read(ready, &byte, 1);
    } while (got < 0 && errno == EINTR);
    return got == 1 && byte == kKeeperServes;
}

std::optional<PasteboardItemData> takeKeeperSnapshot() {
    // Decoded straight from the memory file's pages: each type's bytes are
    // copied once, into the string that keeps them.
    struct stat file {};
    std::optional<PasteboardItemData> snapshot;
    // A descriptor that reports no size, such as a pipe, cannot be mapped this way and is read to
    // its end instead.
    if (fstat(kKeeperSnapshotFd, &file) == 0 && file.st_size > 0) {
        const auto size = static_cast<std::size_t>(file.st_size);
        void* mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, kKeeperSnapshotFd, 0);
        if (mapped != MAP_FAILED) {
            snapshot = decodeClipboardSnapshot(std::string_view(static_cast<const char*>(mapped), size));
            munmap(mapped, size);
        }
    } else {
        snapshot = decodeClipboardSnapshot(readAll(kKeeperSnapshotFd));
    }
    // To be called once: afterwards number 3 may be given to another descriptor.
    close(kKeeperSnapshotFd);
    return snapshot;
}

void tellKeeperServes(bool serves) {
    // A keeper that fails sends 0, which keeperServes() reads as false without waiting for the
    // process to exit.
    const char byte = serves ? kKeeperServes : 0;
    writeAll(kKeeperReadyFd, std::string_view(&byte, 1));
    close(kKeeperReadyFd);
}

}  // namespace hark
