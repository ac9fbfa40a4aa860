/*
 * Replaces the handlers through which GLib and Xlib report trouble with ones that discard it, and
 * routes the loss of an X connection to the end of the process.
 */
#include "platform/linux/process/quiet_logging.h"

#include "platform/linux/x11/display_loss.h"

#include <X11/Xlib.h>
#include <glib.h>
#include <unistd.h>

namespace hark {

namespace {

GLogWriterOutput dropStructured(GLogLevelFlags, const GLogField*, gsize, gpointer) {
    return G_LOG_WRITER_HANDLED;
}
void dropMessage(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}
void dropPrint(const gchar*) {}
// Xlib's default handler would print the error and exit.
int ignoreXError(Display*, XErrorEvent*) { return 0; }
int lostXServer(Display*) { endForLostDisplay(); }

}  // namespace

void silenceLibraryLogging() {
    // GLib lets the writer function be set only once per process, so this must not run twice.
    g_log_set_writer_func(&dropStructured, nullptr, nullptr);
    g_log_set_default_handler(&dropMessage, nullptr);
    g_set_print_handler(&dropPrint);
    g_set_printerr_handler(&dropPrint);
    XSetErrorHandler(&ignoreXError);
    exitQuietlyWhenDisplayIsLost();
}

void exitQuietlyWhenDisplayIsLost() { XSetIOErrorHandler(&lostXServer); }

}  // namespace hark
