#include "platform/linux/process/fd_standard_output.h"

#include <cerrno>

#include <poll.h>
#include <unistd.h>

namespace hark {

void FdStandardOutput::write(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                // A non-blocking pipe (the host's choice) is full: wait until
                // it drains, so every line still arrives whole.
                pollfd writable{fd_, POLLOUT, 0};
                while (::poll(&writable, 1, -1) < 0 && errno == EINTR) {
                }
                continue;
            }
            return;  // the host went away: nothing to tell, nobody to tell it
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

}  // namespace hark
