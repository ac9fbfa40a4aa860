/*
 * Speaks the DevTools protocol over two pipes, one for each direction. call() numbers a command,
 * writes it with send() and reads messages with receive() until the one with its number arrives.
 * Bytes read past the end of a message stay in `received_` for the next receive(). Calls are made
 * one at a time, as nothing here locks the shared buffer or the counter.
 */
#include "support/devtools_pipe.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string_view>
#include <system_error>

namespace hark::testing {
namespace {

// Setting -1 makes a second close do nothing, so the destructor can run after closeBrowserEnds().
void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

DevToolsPipe::DevToolsPipe() {
    if (::pipe2(toBrowser_, O_CLOEXEC) != 0 || ::pipe2(fromBrowser_, O_CLOEXEC) != 0) {
        // errno is saved before the closes can change it. The cleanup is done here because a
        // constructor that throws gets no destructor call; ends that were never opened are still
        // -1.
        const int error = errno;
        for (int* fd : {&toBrowser_[0], &toBrowser_[1], &fromBrowser_[0], &fromBrowser_[1]}) closeFd(*fd);
        throw std::system_error(error, std::generic_category(), "pipe2");
    }
}

DevToolsPipe::~DevToolsPipe() {
    for (int* fd : {&toBrowser_[0], &toBrowser_[1], &fromBrowser_[0], &fromBrowser_[1]}) closeFd(*fd);
}

void DevToolsPipe::closeBrowserEnds() {
    closeFd(toBrowser_[0]);
    closeFd(fromBrowser_[1]);
}

nlohmann::json DevToolsPipe::call(const std::string& method, const nlohmann::json& params,
                                  const std::string& sessionId, std::chrono::milliseconds timeout) {
    // One deadline covers every message read for this call, so a stream of events cannot extend
    // it.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const int id = nextId_++;
    nlohmann::json command = {{"id", id}, {"method", method}, {"params", params}};
    if (!sessionId.empty()) command["sessionId"] = sessionId;
    send(command);
    for (;;) {
        const nlohmann::json message = receive(deadline);
        // Events have no id and read as 0, which no command uses since ids start at 1. A late
        // answer to an earlier call that timed out is dropped here too.
        if (message.value("id", 0) != id) continue;
        if (message.contains("error")) throw std::runtime_error(method + ": " + message["error"].dump());
        return message.value("result", nlohmann::json::object());
    }
}

void DevToolsPipe::send(const nlohmann::json& message) {
    std::string bytes = message.dump();
    bytes.push_back('\0');
    // A browser gone must be an error here, not a SIGPIPE killing the tests.
    sigset_t pipeSignal;
    sigset_t previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    // Blocked for this thread only, and the previous mask is put back below.
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    std::string_view rest = bytes;
    int error = 0;
    while (!rest.empty()) {
        const ssize_t n = ::write(toBrowser_[1], rest.data(), rest.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = errno;
            // The failed write left a SIGPIPE pending. It is taken off with a zero timeout before
            // the mask is restored, or it would be delivered then.
            if (error == EPIPE) {
                timespec zero{};
                ::sigtimedwait(&pipeSignal, nullptr, &zero);
            }
            break;
        }
        // A pipe may accept only part of a long message, so the rest is written in further rounds.
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (error != 0) throw std::system_error(error, std::generic_category(), "writing to the browser");
}

nlohmann::json DevToolsPipe::receive(std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        // The buffer is searched before the pipe is polled, as one read may have brought several
        // messages.
        const std::size_t end = received_.find('\0');
        if (end != std::string::npos) {
            nlohmann::json message = nlohmann::json::parse(received_.substr(0, end));
            received_.erase(0, end + 1);
            return message;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) throw std::runtime_error("no answer from the browser in time");
        pollfd readable{fromBrowser_[0], POLLIN, 0};
        const int ready = ::poll(&readable, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        // A timeout goes back to the top, where the deadline check throws.
        if (ready <= 0) continue;
        char buffer[65536];
        const ssize_t n = ::read(fromBrowser_[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw std::runtime_error("the browser closed its debugging pipe");
        received_.append(buffer, static_cast<std::size_t>(n));
    }
}

}  // namespace hark::testing
