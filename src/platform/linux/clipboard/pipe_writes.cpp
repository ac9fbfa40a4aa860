/*
 * Feeds shared buffers into pipes from GLib main loop callbacks. A transfer first writes what the
 * pipe takes at once; if bytes remain, a writability watch continues it and a repeating timer
 * checks for progress. Whichever way it finishes, it goes through end(), which drops both sources,
 * closes the pipe and frees the entry.
 */
#include "platform/linux/clipboard/pipe_writes.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <unistd.h>

#include <cerrno>

namespace hark {

PipeWrites::~PipeWrites() {
    while (!transfers_.empty()) end(transfers_.front());
}

void PipeWrites::start(int fd, std::shared_ptr<const std::string> bytes) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    // The callbacks hold this entry's address, which a std::list keeps stable while others come
    // and go.
    Transfer& transfer = transfers_.emplace_back();
    transfer.owner = this;
    transfer.fd = fd;
    transfer.bytes = std::move(bytes);
    if (!writeSome(transfer)) {
        end(transfer);
        return;
    }
    transfer.writeWatch = g_unix_fd_add(fd, G_IO_OUT, &PipeWrites::writable, &transfer);
    transfer.stallTimer =
        g_timeout_add(static_cast<guint>(stallLimit_.count()), &PipeWrites::checkStall, &transfer);
}

// Writes what the pipe takes now; false once the transfer is over (all
// written, or the reader gone).
bool PipeWrites::writeSome(Transfer& transfer) {
    // Empty content skips the loop and is over at once, so the reader just sees the pipe close.
    while (transfer.written < transfer.bytes->size()) {
        const ssize_t put =
            write(transfer.fd, transfer.bytes->data() + transfer.written, transfer.bytes->size() - transfer.written);
        if (put > 0) {
            transfer.written += static_cast<std::size_t>(put);
            continue;
        }
        if (put < 0 && errno == EINTR) continue;
        return put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
    return false;
}

gboolean PipeWrites::writable(gint, GIOCondition, gpointer data) {
    auto& transfer = *static_cast<Transfer*>(data);
    if (writeSome(transfer)) return G_SOURCE_CONTINUE;
    // Returning G_SOURCE_REMOVE drops this source, so its id is cleared to keep end() from
    // removing it a second time.
    transfer.writeWatch = 0;
    transfer.owner->end(transfer);
    return G_SOURCE_REMOVE;
}

gboolean PipeWrites::checkStall(gpointer data) {
    auto& transfer = *static_cast<Transfer*>(data);
    // Progress is compared between ticks, so with a 5000 ms limit a reader that stops at 100 ms
    // passes the check at 5000 and is ended at 10000.
    if (transfer.written != transfer.writtenAtCheck) {
        transfer.writtenAtCheck = transfer.written;
        return G_SOURCE_CONTINUE;
    }
    transfer.stallTimer = 0;
    transfer.owner->end(transfer);
    return G_SOURCE_REMOVE;
}

// Destroys `transfer`, so callers must not touch it afterwards.
void PipeWrites::end(Transfer& transfer) {
    if (transfer.writeWatch) g_source_remove(transfer.writeWatch);
    if (transfer.stallTimer) g_source_remove(transfer.stallTimer);
    close(transfer.fd);
    transfers_.remove_if([&transfer](const Transfer& held) { return &held == &transfer; });
}

}  // namespace hark
