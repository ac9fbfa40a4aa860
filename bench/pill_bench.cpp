// The pill on the current desktop (DISPLAY and the rest from the environment,
// or $HARK_DESKTOP_DIR): time from a "pill" command to the window's MapNotify
// (X11 only), and the process's CPU use over 10 s with the pill shown (also
// on a Wayland desktop of desktop-up --session).
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "support/child_process.h"
#include "support/desktop_env.h"
// X11 headers define macros that clash with other names: last.
#include <X11/Xlib.h>

extern char** environ;

namespace {

using namespace std::chrono_literals;
using hark::testing::ChildProcess;
using Clock = std::chrono::steady_clock;

std::vector<std::string> desktopEnvironment() {
    if (auto desktop = hark::testing::currentDesktop()) return hark::testing::childEnvironment(*desktop);
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
    return environment;
}

std::string variable(const std::vector<std::string>& environment, const std::string& name) {
    for (const std::string& entry : environment) {
        if (entry.starts_with(name + "=")) return entry.substr(name.size() + 1);
    }
    throw std::runtime_error(name + " is not set: run it through scripts/with-desktop");
}

// hark with the pill, and an X connection that sees windows being mapped.
class PillProcess {
public:
    PillProcess() : environment_(desktopEnvironment()), hark_({HARK_BINARY, "--quiet"}, environment_) {
        const std::optional<std::string> ready = hark_.readLine(20s);
        if (!ready || nlohmann::json::parse(*ready).value("type", "") != "ready") {
            throw std::runtime_error("hark did not say ready");
        }
        // In a Wayland session the pill is no X window (only its CPU use is
        // measured there; the map times are X11's).
        if (!wayland()) {
            display_ = XOpenDisplay(variable(environment_, "DISPLAY").c_str());
            if (display_ == nullptr) throw std::runtime_error("cannot open the display");
        }
        if (display_ != nullptr) {
            XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
            XSync(display_, False);
        }
    }

    bool wayland() const {
        for (const std::string& entry : environment_) {
            if (entry.starts_with("HARK_TEST_SESSION=")) return entry != "HARK_TEST_SESSION=x11";
        }
        return false;
    }
    ~PillProcess() {
        hark_.closeStdin();
        hark_.waitExit(5s);
        if (display_ != nullptr) XCloseDisplay(display_);
    }

    void pill(const std::string& state) {
        const std::string line = R"({"id":)" + std::to_string(nextId_++) + R"(,"cmd":"pill","state":")" + state +
                                 R"(","label":"Listening"})" "\n";
        if (!hark_.writeStdin(line) || !hark_.readLine(5s)) throw std::runtime_error("no reply to pill");
    }

    // Seconds from writing a showing "pill" command to the MapNotify of an
    // override-redirect window.
    double secondsToMapped(const std::string& state) {
        if (display_ == nullptr) {
            pill(state);
            std::this_thread::sleep_for(1s);  // shown by then on every compositor here
            return 0;
        }
        while (XPending(display_) > 0) {
            XEvent stale;
            XNextEvent(display_, &stale);
        }
        const Clock::time_point sent = Clock::now();
        pill(state);
        for (const Clock::time_point deadline = sent + 5s; Clock::now() < deadline;) {
            while (XPending(display_) > 0) {
                XEvent event;
                XNextEvent(display_, &event);
                if (event.type == MapNotify && event.xmap.override_redirect) {
                    return std::chrono::duration<double>(Clock::now() - sent).count();
                }
            }
            std::this_thread::sleep_for(100us);
        }
        throw std::runtime_error("the pill was not mapped within 5 s");
    }

    // User plus system CPU time of hark so far, in seconds.
    double cpuSeconds() const {
        std::ifstream file("/proc/" + std::to_string(hark_.pid()) + "/stat");
        std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        std::istringstream fields(text.substr(text.rfind(')') + 2));
        std::string field;
        unsigned long long user = 0;
        unsigned long long system = 0;
        for (int index = 3; fields >> field; ++index) {
            if (index == 14) user = std::stoull(field);
            if (index == 15) {
                system = std::stoull(field);
                break;
            }
        }
        return double(user + system) / double(sysconf(_SC_CLK_TCK));
    }

    // Seconds from writing a "pill" command with a label of `bytes` to the
    // reply of the command after it.
    double secondsToAnswerAfterLabel(std::size_t bytes) {
        const std::int64_t id = nextId_;
        nextId_ += 2;
        const std::string line = R"({"id":)" + std::to_string(id) +
                                 R"(,"cmd":"pill","state":"transcribing","label":")" + std::string(bytes, 'x') +
                                 "\"}\n" + R"({"id":)" + std::to_string(id + 1) + R"(,"cmd":"x"})" "\n";
        const Clock::time_point sent = Clock::now();
        if (!hark_.writeStdin(line) || !hark_.readLine(20s) || !hark_.readLine(20s)) {
            throw std::runtime_error("no reply after the label");
        }
        return std::chrono::duration<double>(Clock::now() - sent).count();
    }

    // A field of /proc/PID/status in MB (VmRSS, VmHWM).
    double statusMegabytes(const std::string& field) const {
        std::ifstream status("/proc/" + std::to_string(hark_.pid()) + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.starts_with(field + ":")) return std::stod(line.substr(field.size() + 1)) / 1024;
        }
        return -1;
    }

private:
    std::vector<std::string> environment_;
    ChildProcess hark_;
    Display* display_ = nullptr;
    std::int64_t nextId_ = 1;
};

// The first show builds the window; the theme and fonts were loaded while
// the process was idle after start-up.
void BM_FirstPillToMapped(benchmark::State& state) {
    for (auto _ : state) {
        PillProcess process;
        std::this_thread::sleep_for(1s);
        state.SetIterationTime(process.secondsToMapped("recording"));
    }
}
BENCHMARK(BM_FirstPillToMapped)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// A later show after a hide reuses the window.
void BM_PillToMapped(benchmark::State& state) {
    PillProcess process;
    process.secondsToMapped("recording");
    for (auto _ : state) {
        process.pill("idle");
        state.SetIterationTime(process.secondsToMapped("recording"));
    }
}
BENCHMARK(BM_PillToMapped)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(100);

// A label of 1 or 10 MB: time until the next command is answered, the
// peak and the resident memory afterwards.
void BM_HugeLabel(benchmark::State& state) {
    PillProcess process;
    process.secondsToMapped("recording");
    const auto bytes = static_cast<std::size_t>(state.range(0)) << 20;
    for (auto _ : state) state.SetIterationTime(process.secondsToAnswerAfterLabel(bytes));
    state.counters["peak_mb"] = process.statusMegabytes("VmHWM");
    state.counters["kept_mb"] = process.statusMegabytes("VmRSS");
}
BENCHMARK(BM_HugeLabel)->Arg(1)->Arg(10)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// CPU of the process over 10 s: "pulsing" shows the recording pill, "steady"
// the transcribing one, "hidden" a pill hidden after pulsing.
void pillCpu(benchmark::State& state, const char* look) {
    PillProcess process;
    process.secondsToMapped(look == std::string("steady") ? "transcribing" : "recording");
    if (look == std::string("hidden")) process.pill("idle");
    std::this_thread::sleep_for(1s);
    double percent = 0;
    for (auto _ : state) {
        const double before = process.cpuSeconds();
        std::this_thread::sleep_for(10s);
        percent = 100 * (process.cpuSeconds() - before) / 10;
    }
    state.counters["cpu_percent_of_a_core"] = percent;
}
BENCHMARK_CAPTURE(pillCpu, pulsing, "pulsing")->UseRealTime()->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(pillCpu, steady, "steady")->UseRealTime()->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(pillCpu, hidden, "hidden")->UseRealTime()->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
