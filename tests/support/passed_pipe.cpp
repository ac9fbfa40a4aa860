/*
 * Makes a pipe whose end of file tells the host that the child's side is gone, which needs
 * closeChildEnd() first, as this process's own copy would hold the pipe open.
 */
#include "support/passed_pipe.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace hark::testing {

PassedPipe::PassedPipe() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe2");
    hostEnd_ = ends[0];
    childEnd_ = ends[1];
}

PassedPipe::~PassedPipe() {
    closeChildEnd();
    ::close(hostEnd_);
}

void PassedPipe::closeChildEnd() {
    if (childEnd_ >= 0) ::close(childEnd_);
    // Makes a second call, such as the destructor's, harmless.
    childEnd_ = -1;
}

bool PassedPipe::endsWithin(std::chrono::milliseconds limit) {
    pollfd hostEnd{hostEnd_, POLLIN, 0};
    int ready = 0;
    do {
        ready = ::poll(&hostEnd, 1, static_cast<int>(limit.count()));
    } while (ready < 0 && errno == EINTR);
    if (ready != 1) return false;
    char byte = 0;
    // A byte instead of end of file gives false.
    return ::read(hostEnd_, &byte, 1) == 0;
}

}  // namespace hark::testing
