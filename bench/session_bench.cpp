// The process in a sick session, on the current desktop ($HARK_DESKTOP_DIR,
// or DISPLAY and the rest from the environment): a "focus" round trip with a
// stopped GTK window in front, and the time to the first line with a session
// bus that never answers.
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "support/child_process.h"
#include "support/desktop_env.h"
#include "support/focus_client.h"

namespace {

using namespace std::chrono_literals;
using hark::testing::ChildProcess;
using Clock = std::chrono::steady_clock;

std::vector<std::string> desktopEnvironment() {
    if (auto desktop = hark::testing::currentDesktop()) return hark::testing::childEnvironment(*desktop);
    throw std::runtime_error("no desktop: run it through scripts/with-desktop");
}

// "focus" with a SIGSTOPped GTK window in front: one call timeout and the
// pauses between the four tries.
void BM_FocusWithStoppedApplication(benchmark::State& state) {
    const std::vector<std::string> environment = desktopEnvironment();
    ChildProcess app({"/usr/bin/python3", HARK_SOURCE_DIR "/tests/support/gtk_focus_target.py"}, environment);
    if (app.readLine(20s) != "ready") throw std::runtime_error("GTK window not ready");
    app.writeStdin("entry\n");
    if (app.readLine(10s) != "focused entry") throw std::runtime_error("no focus");
    hark::testing::FocusClient hark(environment);
    hark.focusOnceFrontmost("org.hark.FocusTarget");
    app.sendSignal(SIGSTOP);
    double longest = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        const nlohmann::json report = hark.focus();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        longest = std::max(longest, seconds);
        state.SetIterationTime(seconds);
        if (report.value("role", "") != "no-focus(-25204)") state.SkipWithError(("unexpected " + report.dump()).c_str());
    }
    state.counters["longest_ms"] = longest * 1000;
    app.sendSignal(SIGCONT);
    app.closeStdin();
    app.waitExit(10s);
}
BENCHMARK(BM_FocusWithStoppedApplication)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

// From the start of the process to its first line, with a session bus that
// accepts connections and never answers.
void BM_FirstLineWithSilentBus(benchmark::State& state) {
    std::vector<std::string> environment = desktopEnvironment();
    const std::string name = "hark-bench-silent-bus-" + std::to_string(::getpid());
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener, 64) != 0) {
        throw std::runtime_error("cannot bind the silent bus");
    }
    std::erase_if(environment, [](const std::string& entry) { return entry.starts_with("DBUS_SESSION_BUS_ADDRESS="); });
    environment.push_back("DBUS_SESSION_BUS_ADDRESS=unix:abstract=" + name);
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        ChildProcess hark({HARK_BINARY}, environment);
        if (!hark.readLine(10s)) throw std::runtime_error("no first line");
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        hark.closeStdin();
        hark.waitExit(10s);
    }
    ::close(listener);
}
BENCHMARK(BM_FirstLineWithSilentBus)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
