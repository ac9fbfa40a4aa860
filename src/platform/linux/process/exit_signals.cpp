#include "platform/linux/process/exit_signals.h"

#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <glib-unix.h>
#include <signal.h>
#include <unistd.h>

namespace hark {

namespace {

constexpr int kExitSignals[] = {SIGTERM, SIGINT, SIGHUP};

std::atomic<int> requested{0};
std::atomic<bool> loopTookOver{false};
int wakeFds[2] = {-1, -1};
std::function<void(int)>* loopExit = nullptr;

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "used from a signal handler");

void onExitSignal(int signal) {
    if (!loopTookOver.load()) _exit(128 + signal);
    int none = 0;
    requested.compare_exchange_strong(none, signal);
    const int saved = errno;
    // Never read: it stays readable for every waiter from now on.
    [[maybe_unused]] const ssize_t ignored = ::write(wakeFds[1], "", 1);
    errno = saved;
}

gboolean onWake(gint, GIOCondition, gpointer) {
    (*loopExit)(128 + requested.load());
    return G_SOURCE_REMOVE;
}

}  // namespace

void installExitSignals() {
    if (wakeFds[0] < 0 && ::pipe2(wakeFds, O_CLOEXEC | O_NONBLOCK) != 0) wakeFds[0] = wakeFds[1] = -1;
    struct sigaction action {};
    action.sa_handler = &onExitSignal;
    // Restarted calls are fine: every wait that a signal must cut short
    // (the loop, a write to the host) also polls exitRequestFd().
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int signal : kExitSignals) sigaddset(&action.sa_mask, signal);
    for (int signal : kExitSignals) sigaction(signal, &action, nullptr);
}

void deliverExitSignalsTo(std::function<void(int)> exit) {
    if (wakeFds[0] < 0) return;  // no pipe: the handler keeps ending the process itself
    loopExit = new std::function<void(int)>(std::move(exit));
    g_unix_fd_add(wakeFds[0], G_IO_IN, &onWake, nullptr);
    loopTookOver.store(true);
}

int requestedExitSignal() { return requested.load(); }

int exitRequestFd() { return wakeFds[0]; }

}  // namespace hark
