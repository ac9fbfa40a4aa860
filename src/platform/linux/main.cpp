// The executable links nothing of the desktop. It takes SIGTERM, SIGINT and
// SIGHUP first, answers --help and --version, then loads the process itself
// (libhark-process.so: GTK, X11, AT-SPI, PulseAudio and the rest) and runs
// it. Loading those libraries takes tens of milliseconds, more on a busy
// machine; a signal in that time ends the process with 128 + its number
// like at any later moment, instead of killing it with the default action.
#include <dlfcn.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "host/usage.h"

namespace {

// Status when the process library cannot be loaded (a broken installation).
constexpr int kNotInstalledStatus = 127;

void endOnSignal(int signal) { _exit(128 + signal); }

void endOnExitSignals() {
    struct sigaction action {};
    action.sa_handler = &endOnSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
}

void writeAll(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (written < 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

std::string executableDirectory() {
    char path[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path);
    if (length <= 0 || length >= static_cast<ssize_t>(sizeof path)) return ".";
    std::string directory(path, static_cast<std::size_t>(length));
    return directory.substr(0, directory.rfind('/'));
}

// Beside the executable in the build tree, in HARK_PROCESS_LIBRARY_DIR
// (relative to the executable's directory) once installed.
void* loadProcessLibrary() {
    const std::string directory = executableDirectory();
    for (const std::string& candidate : {directory + "/" HARK_PROCESS_LIBRARY,
                                         directory + "/" HARK_PROCESS_LIBRARY_DIR "/" HARK_PROCESS_LIBRARY}) {
        if (void* library = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL)) return library;
    }
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    endOnExitSignals();
    const std::vector<std::string> arguments(argv, argv + argc);
    if (const std::optional<std::string> text = hark::informationRequested(arguments)) {
        writeAll(*text);
        return 0;
    }
    void* library = loadProcessLibrary();
    using ProcessMain = int (*)(int, char**);
    const auto run = library ? reinterpret_cast<ProcessMain>(::dlsym(library, "hark_process_main")) : nullptr;
    if (!run) _exit(kNotInstalledStatus);
    return run(argc, argv);
}
