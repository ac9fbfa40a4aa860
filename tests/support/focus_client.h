#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/child_process.h"

namespace hark::testing {

// The process as a host that asks "focus": started with --quiet, its
// "ready" read; replies checked and stripped of their envelope.
class FocusClient {
public:
    explicit FocusClient(const std::vector<std::string>& environment);

    // The report of one "focus" round trip; "no reply" if none came.
    nlohmann::json focus();

    // Probes until the report names `app` (a new window becomes active a
    // little after its process starts), for at most `attempts` probes.
    nlohmann::json focusOnceFrontmost(const std::string& app, int attempts = 100);

    // Closes stdin; the process must exit with 0 and nothing on stderr.
    void expectCleanExit();

    ChildProcess& process() { return *hark_; }

private:
    std::unique_ptr<ChildProcess> hark_;
    std::int64_t nextId_ = 1;
};

nlohmann::json focusReport(const std::string& focus, const std::string& role, const std::string& app);

}  // namespace hark::testing
