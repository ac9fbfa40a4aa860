// A huge pill label costs what can show of it: the next command is answered
// and the memory it took comes back.
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/child_process.h"
#include "support/desktop_env.h"

namespace hark {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Resident memory of a process in MB, from /proc/PID/status.
double residentMegabytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) / 1024;
    }
    return -1;
}

TEST(PillLabel, TenMegabyteLabelIsAnsweredAndGivesItsMemoryBack) {
    testing::ChildProcess hark({HARK_BINARY, "--quiet"}, testing::childEnvironment(testing::requireDesktop()));
    ASSERT_TRUE(hark.readLine(10s));
    ASSERT_TRUE(hark.writeStdin(R"({"id":1,"cmd":"pill","state":"recording","label":"Listening"})" "\n"));
    ASSERT_TRUE(hark.readLine(10s));
    const double before = residentMegabytes(hark.pid());

    for (const std::size_t megabytes : {1, 10}) {
        const std::string label(megabytes << 20, 'x');
        ASSERT_TRUE(hark.writeStdin(R"({"id":2,"cmd":"pill","state":"transcribing","label":")" + label + "\"}\n" +
                                    R"({"id":3,"cmd":"x"})" "\n"));
        const std::optional<std::string> pill = hark.readLine(10s);
        const std::optional<std::string> next = hark.readLine(10s);
        ASSERT_TRUE(pill && next) << megabytes << " MB: not answered";
        EXPECT_EQ(json::parse(*pill)["ok"], true);
        EXPECT_EQ(json::parse(*next)["id"], 3);
        // What the label took (its line, its decoding) is handed back; a
        // layout of the whole label would keep hundreds of megabytes.
        EXPECT_LT(residentMegabytes(hark.pid()), before + 40) << megabytes << " MB label, from " << before;
    }
    hark.closeStdin();
    EXPECT_EQ(hark.waitExit(10s), 0);
    EXPECT_EQ(hark.readAllStderr(), "");
}

}  // namespace
}  // namespace hark
