#include "platform/linux/process/fd_standard_output.h"

#include <cerrno>

#include <unistd.h>

namespace hark {

void FdStandardOutput::write(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return;  // the host went away: nothing to tell, nobody to tell it
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

}  // namespace hark
