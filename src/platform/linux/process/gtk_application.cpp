#include "platform/linux/process/gtk_application.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>

#include "platform/linux/process/quiet_logging.h"
#include "platform/linux/window/gtk_floating_panel.h"
#include "platform/linux/xinput/xi2_event_tap.h"

namespace hark {

std::unique_ptr<EventTap> GtkApplication::createEventTap(TapCallback callback) {
    return Xi2EventTap::create(display_, std::move(callback));
}

void GtkApplication::becomeAccessory() {
    // No window is ever shown that would enter a task bar or carry a menu;
    // GTK is started for the windows and the clipboard the process serves.
    gtkStarted_ = gtk_init_check(nullptr, nullptr);
    exitQuietlyWhenDisplayIsLost();
    if (gtkStarted_) preloadFloatingPanelResources();
}

namespace {

struct SignalExit {
    GtkApplication* application;
    int signal;
};

// Ends the process the way the signal would have, after the exit work.
gboolean exitOnSignal(gpointer data) {
    const auto* exit = static_cast<SignalExit*>(data);
    exit->application->exitProcess(128 + exit->signal);
    return G_SOURCE_CONTINUE;
}

gboolean exitNow(gpointer status) { _exit(GPOINTER_TO_INT(status)); }

}  // namespace

void GtkApplication::run() {
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        g_unix_signal_add(signal, &exitOnSignal, new SignalExit{this, signal});
    }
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
    if (exitWork_) {
        // The exit work serves the main loop while it waits on other
        // clients; it gets kExitWorkLimit, then the process ends regardless.
        g_timeout_add(static_cast<guint>(kExitWorkLimit.count()), &exitNow, GINT_TO_POINTER(status));
        bool done = false;
        exitWork_([&done] { done = true; });
        while (!done) g_main_context_iteration(nullptr, TRUE);
    }
    // Standard output is unbuffered, so nothing is left to flush; skipping
    // the exit handlers keeps the input reader thread out of teardown.
    _exit(status);
}

}  // namespace hark
