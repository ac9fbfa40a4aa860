#include "platform/linux/process/gtk_application.h"

#include <gtk/gtk.h>
#include <unistd.h>

#include "platform/linux/process/exit_signals.h"
#include "platform/linux/process/quiet_logging.h"
#include "platform/linux/process/silent_event_tap.h"
#include "platform/linux/window/gtk_floating_panel.h"

namespace hark {

std::unique_ptr<EventTap> GtkApplication::createEventTap(TapCallback callback) {
    if (!keySource_) return std::make_unique<SilentEventTap>();
    return keySource_(std::move(callback));
}

void GtkApplication::becomeAccessory() {
    // No window is ever shown that would enter a task bar or carry a menu;
    // GTK is started for the windows and the clipboard the process serves.
    gtkStarted_ = gtk_init_check(nullptr, nullptr);
    exitQuietlyWhenDisplayIsLost();
    if (gtkStarted_) preloadFloatingPanelResources();
}

void GtkApplication::run() {
    // Until now a signal ended the process at once; from here on it runs
    // the exit work on this loop.
    deliverExitSignalsTo([this](int status) { exitProcess(status); });
    if (gtkStarted_) {
        gtk_main();
        return;
    }
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(loop);
    g_main_loop_unref(loop);
}

void GtkApplication::exitProcess(int status) {
    // A signal or the end of input while the exit runs: the first status
    // stands and the exit already under way goes on.
    if (exiting_) return;
    exiting_ = true;
    // A signal whose wake-up the loop has not served yet came first.
    if (const int signal = requestedExitSignal()) status = 128 + signal;
    status_ = status;
    if (exitWork_) {
        // The exit work serves the main loop while it waits on other
        // clients. The process ends kExitLimit after the exit began (a signal
        // started that count already), whether or not the work is done and
        // whatever the main thread waits on then.
        boundExit(status);
        bool done = false;
        exitWork_(status, [&done] { done = true; });
        while (!done) g_main_context_iteration(nullptr, TRUE);
    }
    endProcess();
}

void GtkApplication::endProcess() {
    if (lastly) lastly();
    // Standard output is unbuffered, so nothing is left to flush; skipping
    // the exit handlers keeps the input reader thread out of teardown.
    _exit(status_);
}

}  // namespace hark
