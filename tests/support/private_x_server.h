#pragma once

#include <string>
#include <vector>

#include "support/child_process.h"

namespace hark::testing {

// An X server of a test's own, started with `-displayfd 1` somewhere in
// `command`, ready once constructed: it has answered a client. Stopped with SIGTERM when it goes, so that it removes its
// socket; throws std::runtime_error when it gives no display number.
class PrivateXServer {
public:
    PrivateXServer(std::vector<std::string> command, const std::vector<std::string>& environment);
    ~PrivateXServer();
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    const std::string& display() const { return display_; }

    // Kills the server at once; returns what it logged.
    std::string kill();

private:
    ChildProcess server_;
    std::string display_;
};

}  // namespace hark::testing
