/*
 * Talks to the program as a child process, one JSON object per line: a request goes to its stdin
 * and one reply line is read back. The checks are EXPECT ones, so a mismatch fails the test but
 * lets the method go on.
 */
#include "support/focus_client.h"

#include <thread>

#include <gtest/gtest.h>

namespace hark::testing {

using namespace std::chrono_literals;
using nlohmann::json;

FocusClient::FocusClient(const std::vector<std::string>& environment)
    : hark_(std::make_unique<ChildProcess>(std::vector<std::string>{HARK_BINARY, "--quiet"}, environment)) {
    const std::optional<std::string> ready = hark_->readLine(10s);
    EXPECT_TRUE(ready && json::parse(*ready)["type"] == "ready");
}

json FocusClient::focus() {
    // A fresh id for each request shows up a reply that belongs to an earlier one.
    const std::int64_t id = nextId_++;
    EXPECT_TRUE(hark_->writeStdin(R"({"id":)" + std::to_string(id) + R"(,"cmd":"focus"})" "\n"));
    const std::optional<std::string> line = hark_->readLine(10s);
    if (!line) return json("no reply");
    json reply = json::parse(*line);
    EXPECT_EQ(reply["type"], "reply");
    EXPECT_EQ(reply["id"], id);
    EXPECT_EQ(reply["ok"], true);
    // What is left can be compared directly with a focusReport value.
    for (const char* key : {"type", "id", "ok"}) reply.erase(key);
    return reply;
}

json FocusClient::focusOnceFrontmost(const std::string& app, int attempts) {
    json report;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        report = focus();
        if (report.value("app", "") == app) break;
        std::this_thread::sleep_for(50ms);
    }
    // When the attempts run out, the last report is returned, so the caller's comparison shows
    // what was in front instead.
    return report;
}

void FocusClient::expectCleanExit() {
    hark_->closeStdin();
    EXPECT_EQ(hark_->waitExit(10s), 0);
    EXPECT_EQ(hark_->readAllStderr(), "");
}

json focusReport(const std::string& focus, const std::string& role, const std::string& app) {
    return {{"focus", focus}, {"role", role}, {"app", app}};
}

}  // namespace hark::testing
