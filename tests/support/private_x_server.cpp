#include "support/private_x_server.h"

#include <csignal>
#include <optional>
#include <stdexcept>

namespace hark::testing {

using namespace std::chrono_literals;

PrivateXServer::PrivateXServer(std::vector<std::string> command, const std::vector<std::string>& environment)
    : server_(std::move(command), environment) {
    const std::optional<std::string> number = server_.readLine(10s);
    if (!number) throw std::runtime_error("the X server gave no display number");
    display_ = ":" + *number;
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
