// A large "copy" through the process as a host sees it: this program writes
// the command on the process's standard input and reads the reply from its
// standard output. Reports the time to the reply, the process's peak
// memory (VmHWM) and, once the input has ended, the keeper's resident
// memory. On the current desktop ($HARK_DESKTOP_DIR): scripts/bench runs it
// in a sway and a KWin session.
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "support/child_process.h"
#include "support/clipboard_keepers.h"
#include "support/desktop_env.h"

namespace {

using namespace std::chrono_literals;
using hark::testing::ChildProcess;
using Clock = std::chrono::steady_clock;

// A /proc/PID/status field in kB ("VmHWM", "VmRSS"), or -1.
double statusKilobytes(pid_t pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(field + ":")) return std::stod(line.substr(field.size() + 1));
    }
    return -1;
}

std::string textOfMegabytes(std::size_t megabytes) {
    const std::string words = "A dictated sentence, with \xC3\xA9 and \xE2\x9C\x93, long enough to wrap. ";
    std::string text;
    text.reserve(megabytes << 20);
    while (text.size() + words.size() <= (megabytes << 20)) text += words;
    return text;
}

void BM_LargeCopy(benchmark::State& state) {
    const std::vector<std::string> environment = hark::testing::childEnvironment(hark::testing::requireDesktop());
    const auto megabytes = static_cast<std::size_t>(state.range(0));
    const std::string command =
        nlohmann::json{{"id", 1}, {"cmd", "copy"}, {"text", textOfMegabytes(megabytes)}}.dump() + "\n";
    const std::string mark = "HARK_BENCH_KEEPER_MARK=large-copy-" + std::to_string(getpid());
    std::vector<std::string> harkEnvironment = environment;
    harkEnvironment.push_back(mark);
    double replySeconds = 0, peakMegabytes = 0, keeperMegabytes = 0;
    for (auto _ : state) {
        ChildProcess hark({HARK_BINARY, "--quiet"}, harkEnvironment);
        if (!hark.readLine(20s)) throw std::runtime_error("no ready line");
        const Clock::time_point start = Clock::now();
        hark.writeStdin(command);
        const std::optional<std::string> reply = hark.readLine(120s);
        const double took = std::chrono::duration<double>(Clock::now() - start).count();
        if (!reply || nlohmann::json::parse(*reply)["ok"] != true) throw std::runtime_error("no reply to copy");
        state.SetIterationTime(took);
        replySeconds += took;
        peakMegabytes += statusKilobytes(hark.pid(), "VmHWM") / 1024;
        hark.closeStdin();
        hark.waitExit(120s);
        for (pid_t keeper : hark::testing::clipboardKeepersWithEnvironment(mark)) {
            keeperMegabytes += statusKilobytes(keeper, "VmRSS") / 1024;
            hark::testing::endProcess(keeper, 10s);
        }
    }
    const auto runs = static_cast<double>(state.iterations());
    state.counters["reply_s"] = replySeconds / runs;
    state.counters["hark_VmHWM_MB"] = peakMegabytes / runs;
    state.counters["keeper_RSS_MB"] = keeperMegabytes / runs;
}
BENCHMARK(BM_LargeCopy)->Arg(1)->Arg(10)->Arg(40)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
