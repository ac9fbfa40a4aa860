#include "support/private_x_server.h"

#include <csignal>
#include <optional>
#include <stdexcept>

#include <X11/Xlib.h>

namespace hark::testing {

using namespace std::chrono_literals;

PrivateXServer::PrivateXServer(std::vector<std::string> command, const std::vector<std::string>& environment)
    : server_(std::move(command), environment) {
    const std::optional<std::string> number = server_.readLine(10s);
    if (!number) throw std::runtime_error("the X server gave no display number");
    display_ = ":" + *number;
    // The number comes once the server listens; a first client on a busy
    // machine may still wait on its start-up. One whole round trip here, so
    // that the process under test, which gives a server a short time to
    // answer, meets a server that is ready.
    Display* client = XOpenDisplay(display_.c_str());
    if (!client) throw std::runtime_error("the X server on " + display_ + " refuses clients");
    XSync(client, False);
    XCloseDisplay(client);
}

PrivateXServer::~PrivateXServer() {
    server_.sendSignal(SIGTERM);
    server_.waitExit(10s);
}

std::string PrivateXServer::kill() {
    server_.sendSignal(SIGKILL);
    server_.waitExit(10s);
    return server_.readAllStderr();
}

}  // namespace hark::testing
