/*
 * Asks sway over its IPC socket which output has the focus and returns that output's rectangle.
 * One request without a body goes out; a fixed header comes back, followed by a JSON body whose
 * length the header gives. A missing socket path, a failed exchange or a reply without a focused
 * output yields nothing, and the caller falls back to another place. The reads of header and body
 * share one deadline.
 */
#include "platform/linux/window/sway_focused_output.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <nlohmann/json.hpp>

namespace hark {

namespace {

constexpr char kMagic[] = "i3-ipc";
// Six magic bytes without the terminating NUL, then the body length and the message type, four
// bytes each.
constexpr std::size_t kHeader = 6 + 4 + 4;
constexpr std::uint32_t kGetOutputs = 3;

using Clock = std::chrono::steady_clock;

// Waits for `events` on `fd` until `deadline`.
bool ready(int fd, short events, Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd watched{fd, events, 0};
    // A timeout (0) and an error (-1) both count as not ready. A hang-up counts as ready, and the
    // read that follows reports it.
    return left > 0 && poll(&watched, 1, static_cast<int>(left)) == 1;
}

// A stream may deliver data in pieces: if 10 of 14 header bytes arrive first, the loop waits again
// for the other 4.
bool readAll(int fd, char* data, std::size_t size, Clock::time_point deadline) {
    while (size > 0) {
        if (!ready(fd, POLLIN, deadline)) return false;
        const ssize_t got = read(fd, data, size);
        if (got <= 0) return false;
        data += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

}  // namespace

std::optional<Rect> focusedOutputIn(const std::string& reply) {
    // The last argument turns parse exceptions off; malformed text gives a discarded value, which
    // is not an array.
    const nlohmann::json outputs = nlohmann::json::parse(reply, nullptr, false);
    if (!outputs.is_array()) return std::nullopt;
    for (const nlohmann::json& output : outputs) {
        if (!output.is_object() || output.value("focused", false) != true) continue;
        const nlohmann::json rect = output.value("rect", nlohmann::json());
        if (!rect.is_object()) return std::nullopt;
        return Rect{rect.value("x", 0.0), rect.value("y", 0.0), rect.value("width", 0.0), rect.value("height", 0.0)};
    }
    return std::nullopt;
}

std::optional<Rect> swayFocusedOutput(int timeoutMs) {
    const char* path = std::getenv("SWAYSOCK");
    sockaddr_un address{};
    // An equal length is refused too, because strcpy also writes the terminating NUL.
    if (path == nullptr || std::strlen(path) >= sizeof(address.sun_path)) return std::nullopt;
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::optional<Rect> found;
    char request[kHeader];
    std::memcpy(request, kMagic, 6);
    // Body length 0, then the message type, in the machine's own byte order.
    const std::uint32_t header[2] = {0, kGetOutputs};
    std::memcpy(request + 6, header, sizeof header);
    // MSG_NOSIGNAL turns a closed peer into an error return; SIGPIPE would by default end the
    // process.
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        send(fd, request, sizeof request, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof request)) {
        char answer[kHeader];
        if (readAll(fd, answer, sizeof answer, deadline) && std::memcmp(answer, kMagic, 6) == 0) {
            std::uint32_t length = 0;
            std::memcpy(&length, answer + 6, sizeof length);
            std::string body(length, '\0');
            if (length < (1u << 24) && readAll(fd, body.data(), length, deadline)) found = focusedOutputIn(body);
        }
    }
    close(fd);
    return found;
}

}  // namespace hark
