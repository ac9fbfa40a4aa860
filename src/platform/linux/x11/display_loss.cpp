#include "platform/linux/x11/display_loss.h"

#include <cerrno>
#include <thread>

#include <poll.h>
#include <unistd.h>

#include "platform/linux/process/quiet_logging.h"

namespace hark {

void endForLostDisplay() { _exit(kDisplayLostStatus); }

void endWhenDisplayHangsUp(int connectionFd) {
    // POLLRDHUP alone: the server's ordinary traffic does not wake the
    // watch, and nothing is read from the socket that its owner reads.
    std::thread([connectionFd] {
        pollfd connection{connectionFd, POLLRDHUP, 0};
        for (;;) {
            const int ready = ::poll(&connection, 1, -1);
            if (ready < 0 && errno == EINTR) continue;
            if (ready < 0) return;
            if (connection.revents & POLLNVAL) return;
            if (connection.revents & (POLLRDHUP | POLLHUP | POLLERR)) endForLostDisplay();
        }
    }).detach();
}

}  // namespace hark
