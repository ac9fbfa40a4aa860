#include "support/mutter_clipboard_owner.h"

#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <stdexcept>

#include "platform/linux/wayland/mutter_remote_desktop.h"

namespace hark::testing {

MutterClipboardOwner::MutterClipboardOwner(const std::vector<DataControlOwner::Type>& types,
                                           const std::vector<std::string>& environment) {
    dir_ = std::filesystem::temp_directory_path() / ("hark-mutter-owner-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    std::vector<std::string> argv{"/usr/bin/python3", HARK_SOURCE_DIR "/tests/support/mutter_clipboard_owner.py"};
    for (std::size_t i = 0; i < types.size(); ++i) {
        const std::filesystem::path file = dir_ / std::to_string(i);
        std::ofstream(file, std::ios::binary) << types[i].bytes;
        argv.push_back(types[i].mimeType);
        argv.push_back(file.string());
    }
    owner_ = std::make_unique<ChildProcess>(argv, environment);
    if (owner_->readLine(std::chrono::seconds(10)) != std::optional<std::string>("owner")) {
        throw std::runtime_error("the other session did not become the clipboard's owner");
    }
    reader_ = MutterRemoteDesktop::start(std::chrono::seconds(5));
    if (!reader_) throw std::runtime_error("no remote-desktop session to read with");
}

MutterClipboardOwner::~MutterClipboardOwner() {
    owner_.reset();
    std::filesystem::remove_all(dir_);
}

bool MutterClipboardOwner::replaced() {
    if (!replaced_) replaced_ = owner_->readLine(std::chrono::milliseconds(0)) == std::optional<std::string>("replaced");
    return replaced_;
}

std::optional<std::string> MutterClipboardOwner::read(const std::string& type) {
    const std::optional<int> fd = reader_->read(type);
    if (!fd) return std::nullopt;
    fcntl(*fd, F_SETFL, fcntl(*fd, F_GETFL) | O_NONBLOCK);
    std::string bytes;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
        char buffer[65536];
        const ssize_t n = ::read(*fd, buffer, sizeof buffer);
        if (n == 0) break;
        if (n > 0) {
            bytes.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (errno != EAGAIN) break;
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        pollfd ready{*fd, POLLIN, 0};
        poll(&ready, 1, 2);
    }
    close(*fd);
    return bytes;
}

}  // namespace hark::testing
