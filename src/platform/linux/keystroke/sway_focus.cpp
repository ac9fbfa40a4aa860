/*
 * Asks sway over its IPC socket for the window tree and finds the focused window in it. Each call
 * opens a new socket, sends one request, reads a fixed-size header and then the JSON body of the
 * length it announces, and searches that depth first. Failure at any step gives nullopt.
 */
#include "platform/linux/keystroke/sway_focus.h"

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

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kAnswerLimit{300};
constexpr char kMagic[] = {'i', '3', '-', 'i', 'p', 'c'};
constexpr std::uint32_t kGetTree = 4;
// The 6 magic bytes, then a 4-byte payload length and a 4-byte message type: 14 bytes.
constexpr std::size_t kHeader = sizeof kMagic + 8;
// 64 << 20 is 67108864 bytes; the announced length is checked against it before the buffer is
// allocated.
constexpr std::size_t kLargestTree = std::size_t{64} << 20;

class Socket {
public:
    explicit Socket(int fd) : fd_(fd) {}
    ~Socket() {
        if (fd_ >= 0) close(fd_);
    }
    int fd() const { return fd_; }

private:
    int fd_;
};

// Loops because a stream socket may deliver fewer bytes than asked. Each poll gets only the time
// left until `end`, rounded up so that a last fraction of a millisecond still waits instead of
// polling with 0. A timeout, an error or a closed connection returns false, possibly with part of
// the buffer filled.
bool readExactly(int fd, char* into, std::size_t size, Clock::time_point end) {
    while (size > 0) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
        pollfd ready{fd, POLLIN, 0};
        if (left <= 0 || poll(&ready, 1, static_cast<int>(left)) <= 0) return false;
        const ssize_t got = read(fd, into, size);
        if (got <= 0) return false;
        into += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

std::optional<std::string> focusedIn(const nlohmann::json& node) {
    // Only nodes of type "con" count, so a focused workspace is passed over and the search goes on
    // below it.
    if (node.value("focused", false) && node.value("type", "") == "con") {
        // A null app_id fails the string test and falls through to the X class.
        if (node.contains("app_id") && node["app_id"].is_string()) return node["app_id"].get<std::string>();
        if (node.contains("window_properties")) return node["window_properties"].value("class", "");
    }
    for (const char* children : {"nodes", "floating_nodes"}) {
        if (!node.contains(children)) continue;
        for (const nlohmann::json& child : node[children]) {
            if (std::optional<std::string> found = focusedIn(child)) return found;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> swayFocusedApplication() {
    const char* path = std::getenv("SWAYSOCK");
    // The >= leaves room for the terminating zero that strcpy writes below.
    if (!path || std::strlen(path) >= sizeof(sockaddr_un::sun_path)) return std::nullopt;
    Socket socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path);
    if (socket.fd() < 0 || connect(socket.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        return std::nullopt;
    }
    char request[kHeader];
    std::memcpy(request, kMagic, sizeof kMagic);
    // An empty payload, then the message type, both in native byte order.
    const std::uint32_t fields[2] = {0, kGetTree};
    std::memcpy(request + sizeof kMagic, fields, sizeof fields);
    if (send(socket.fd(), request, sizeof request, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof request)) {
        return std::nullopt;
    }
    // One deadline for header and body together, so a slow header leaves less time for the tree.
    const Clock::time_point end = Clock::now() + kAnswerLimit;
    char header[kHeader];
    if (!readExactly(socket.fd(), header, sizeof header, end)) return std::nullopt;
    std::uint32_t length = 0;
    std::memcpy(&length, header + sizeof kMagic, 4);
    if (std::memcmp(header, kMagic, sizeof kMagic) != 0 || length > kLargestTree) return std::nullopt;
    std::string tree(length, '\0');
    if (!readExactly(socket.fd(), tree.data(), tree.size(), end)) return std::nullopt;
    // With exceptions switched off, malformed JSON comes back as a discarded value.
    const nlohmann::json parsed = nlohmann::json::parse(tree, nullptr, false);
    if (parsed.is_discarded()) return std::nullopt;
    // Valid JSON of an unexpected shape still makes the lookups throw, for example a "class" that
    // is not a string.
    try {
        return focusedIn(parsed);
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

}  // namespace hark
