#include "platform/linux/process/exit_signals.h"

#include <atomic>
#include <cerrno>
#include <ctime>

#include <fcntl.h>
#include <glib-unix.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

namespace hark {

namespace {

constexpr int kExitSignals[] = {SIGTERM, SIGINT, SIGHUP};
// The signal of the exit's bound: the timer ends the process from its handler.
constexpr int kBoundSignal = SIGALRM;

std::atomic<int> requested{0};
std::atomic<bool> loopTookOver{false};
std::atomic<bool> boundTimerMade{false};
std::atomic<int> boundStatus{-1};
timer_t boundTimer{};
int wakeFds[2] = {-1, -1};
std::function<void(int)>* loopExit = nullptr;

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "used from a signal handler");

void onExitBound(int) { _exit(boundStatus.load()); }

void onExitSignal(int signal) {
    if (!loopTookOver.load()) _exit(128 + signal);
    int none = 0;
    // A second signal does not wait for the exit the first one began.
    if (!requested.compare_exchange_strong(none, signal)) _exit(128 + signal);
    const int saved = errno;
    boundExit(128 + signal);
    // Never read: it stays readable for every waiter from now on.
    [[maybe_unused]] const ssize_t ignored = ::write(wakeFds[1], "", 1);
    errno = saved;
}

gboolean onWake(gint, GIOCondition, gpointer) {
    (*loopExit)(128 + requested.load());
    return G_SOURCE_REMOVE;
}

void makeBoundTimer() {
    struct sigaction action {};
    action.sa_handler = &onExitBound;
    sigemptyset(&action.sa_mask);
    sigaction(kBoundSignal, &action, nullptr);
    // Threads started from here on inherit the mask: one of them, at least,
    // takes the timer's signal.
    sigset_t bound;
    sigemptyset(&bound);
    sigaddset(&bound, kBoundSignal);
    pthread_sigmask(SIG_UNBLOCK, &bound, nullptr);
    sigevent event{};
    event.sigev_notify = SIGEV_SIGNAL;
    event.sigev_signo = kBoundSignal;
    boundTimerMade.store(timer_create(CLOCK_MONOTONIC, &event, &boundTimer) == 0);
}

}  // namespace

void installExitSignals() {
    if (wakeFds[0] < 0 && ::pipe2(wakeFds, O_CLOEXEC | O_NONBLOCK) != 0) wakeFds[0] = wakeFds[1] = -1;
    if (!boundTimerMade.load()) makeBoundTimer();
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

void boundExit(int status, std::chrono::milliseconds limit) {
    if (!boundTimerMade.load()) return;
    int none = -1;
    if (!boundStatus.compare_exchange_strong(none, status)) return;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit);
    itimerspec when{};
    when.it_value.tv_sec = static_cast<time_t>(seconds.count());
    when.it_value.tv_nsec = static_cast<long>(std::chrono::nanoseconds(limit - seconds).count());
    // A zero time would disarm the timer instead.
    if (when.it_value.tv_sec == 0 && when.it_value.tv_nsec == 0) when.it_value.tv_nsec = 1;
    timer_settime(boundTimer, 0, &when, nullptr);
}

}  // namespace hark
