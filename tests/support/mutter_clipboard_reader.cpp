/*
 * Reads the GNOME clipboard through mutter remote-desktop sessions: read() uses the one opened at
 * construction, types() a fresh one for each call. Both run the default GLib main context
 * themselves, so callers need no loop of their own.
 */
#include "support/mutter_clipboard_reader.h"

#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

#include "platform/linux/wayland/mutter_remote_desktop.h"

namespace hark::testing {
namespace {

std::unique_ptr<MutterRemoteDesktop> startSession() {
    std::unique_ptr<MutterRemoteDesktop> session = MutterRemoteDesktop::start(std::chrono::seconds(5));
    if (!session) throw std::runtime_error("no remote-desktop session to read the clipboard with");
    return session;
}

}  // namespace

MutterClipboardReader::MutterClipboardReader() : session_(startSession()) {}

MutterClipboardReader::~MutterClipboardReader() = default;

std::vector<std::string> MutterClipboardReader::types() {
    const std::unique_ptr<MutterRemoteDesktop> fresh = startSession();
    // The owner's signal came ahead of the answer that enabled the clipboard.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    return fresh->ownerTypes();
}

std::optional<std::string> MutterClipboardReader::read(const std::string& type) {
    const std::optional<int> fd = session_->read(type);
    if (!fd) return std::nullopt;
    // A blocking read would stop the main loop, and with it an owner living in this process that
    // has yet to write the data.
    fcntl(*fd, F_SETFL, fcntl(*fd, F_GETFL) | O_NONBLOCK);
    std::string bytes;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
        char buffer[65536];
        const ssize_t n = ::read(*fd, buffer, sizeof buffer);
        // End of file: the writing side is closed and the content complete.
        if (n == 0) break;
        if (n > 0) {
            bytes.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (errno != EAGAIN) break;
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        pollfd ready{*fd, POLLIN, 0};
        // Waits 2 ms at most, so that the main loop soon gets its next turn even if no data comes.
        poll(&ready, 1, 2);
    }
    close(*fd);
    return bytes;
}

}  // namespace hark::testing
