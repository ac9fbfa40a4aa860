// "focus" round trip (command line in, reply out) against a GTK 3 window (of
// 10 widgets, then of 510) and Chromium, beside a plain pyatspi walk of the
// same application's tree for the focused object, in the same run. Runs in the current desktop
// ($HARK_DESKTOP_DIR, or DISPLAY and the rest from the environment).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/child_process.h"
#include "support/chromium_window.h"
#include "support/desktop_env.h"
#include "support/focus_client.h"

// Times two ways of finding the focused object, hark's "focus" command and a tree walk in Python,
// and prints their medians side by side. Benchmarks share one Session, which main creates and
// publishes through a global pointer before running them. Each call adds a sample under "focus X"
// or "walk X", and summarise pairs the two by X. Registration order matters: the large and
// Chromium walks measure the window that the focus benchmark before them has started.
extern char** environ;

namespace {

using namespace std::chrono_literals;
using hark::testing::ChildProcess;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

// autofocus puts the focus in the input without a click or key press; startChromium waits for
// that.
const char* const kPage = R"(<!doctype html><html><body>
<input autofocus><textarea></textarea><div contenteditable="true">edit</div>
<p>Some text.</p><ul><li>one</li><li>two</li><li>three</li></ul><button>Press</button>
</body></html>)";

std::vector<std::string> desktopEnvironment() {
    if (auto desktop = hark::testing::currentDesktop()) return hark::testing::childEnvironment(*desktop);
    const char* display = std::getenv("DISPLAY");
    // Session calls this while it is being built, before a child is started, so main reports the
    // error and exits with 1.
    if (display == nullptr || *display == '\0') throw std::runtime_error("no DISPLAY: run it through scripts/with-desktop");
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
    return environment;
}

std::string readLineOrThrow(ChildProcess& process, const char* what) {
    std::optional<std::string> line = process.readLine(20s);
    if (!line) throw std::runtime_error(std::string("no line from ") + what);
    return *line;
}

struct Session {
    std::vector<std::string> environment = desktopEnvironment();
    std::unique_ptr<ChildProcess> gtkWindow;
    std::unique_ptr<hark::testing::FocusClient> hark;
    std::unique_ptr<ChildProcess> walker;
    std::unique_ptr<hark::testing::ChromiumWindow> chromium;
    std::filesystem::path chromiumDir =
        std::filesystem::temp_directory_path() / ("hark-focus-bench-" + std::to_string(::getpid()));
    // Single samples are kept because the median and p90 need them; an average would not do.
    std::map<std::string, std::vector<double>> samplesMs;
    std::map<std::string, std::vector<std::string>> unexpected;  // answers other than the focused entry

    // A GTK window with `filler` buttons ahead of its text entry, which has
    // the focus.
    void startGtk(int filler) {
        // The old window gets up to 10 s to end, so that it does not compete with the new one for
        // the focus.
        if (gtkWindow) {
            gtkWindow->closeStdin();
            gtkWindow->waitExit(10s);
        }
        gtkWindow = std::make_unique<ChildProcess>(
            std::vector<std::string>{"/usr/bin/python3", HARK_SOURCE_DIR "/tests/support/gtk_focus_target.py",
                                     std::to_string(filler)},
            environment);
        if (readLineOrThrow(*gtkWindow, "the GTK window") != "ready") throw std::runtime_error("GTK window not ready");
        // Timing must not begin with the focus elsewhere, so the window has to confirm that its
        // entry has it.
        gtkWindow->writeStdin("entry\n");
        if (readLineOrThrow(*gtkWindow, "the GTK window") != "focused entry") throw std::runtime_error("no focus");
    }

    void startClients() {
        hark = std::make_unique<hark::testing::FocusClient>(environment);
        // One walker process answers all the walks, a line for each pid, so Python's start-up
        // stays out of the samples.
        walker = std::make_unique<ChildProcess>(
            std::vector<std::string>{"/usr/bin/python3", HARK_SOURCE_DIR "/bench/atspi_tree_walk.py"}, environment);
        if (readLineOrThrow(*walker, "the tree walker") != "ready") throw std::runtime_error("walker not ready");
    }

    void startChromium() {
        chromium = std::make_unique<hark::testing::ChromiumWindow>(chromiumDir, kPage, environment);
        for (int attempt = 0; attempt < 200; ++attempt) {
            // The whole report is compared, since the role alone would also match the GTK entry.
            // With 100 ms between 200 attempts, this gives up after about 20 s plus the calls' own
            // time.
            if (hark->focus() == hark::testing::focusReport("editable", "AXTextField", "Chromium")) return;
            std::this_thread::sleep_for(100ms);
        }
        throw std::runtime_error("Chromium's input never had the focus");
    }

    ~Session() {
        // Members are destroyed only after this body, so without the reset the directory would be
        // removed while the browser still held it.
        chromium.reset();
        std::filesystem::remove_all(chromiumDir);
    }
};

Session* session = nullptr;

void record(const std::string& name, Clock::time_point start) {
    session->samplesMs[name].push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
}

void focusRoundTrip(benchmark::State& state, const std::string& name, const char* role) {
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        const json report = session->hark->focus();
        // record reads the clock itself, so it comes before the answer is checked. An unexpected
        // answer still counts as a sample.
        record(name, start);
        if (report.value("role", "") != role) session->unexpected[name].push_back(report.dump());
    }
}

void treeWalk(benchmark::State& state, const std::string& name, pid_t pid, const char* role) {
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        session->walker->writeStdin(std::to_string(pid) + "\n");
        const std::string found = readLineOrThrow(*session->walker, "the tree walker");
        record(name, start);
        if (found != role) session->unexpected[name].push_back(found);
    }
}

constexpr int kLargeFiller = 500;

void BM_FocusGtk(benchmark::State& state) { focusRoundTrip(state, "focus gtk", "AXTextField"); }
void BM_TreeWalkGtk(benchmark::State& state) {
    treeWalk(state, "walk gtk", session->gtkWindow->pid(), "text");
}
void BM_FocusGtkLarge(benchmark::State& state) {
    // Runs before the timed loop, and leaves the large window in place for the walk that follows.
    session->startGtk(kLargeFiller);
    focusRoundTrip(state, "focus gtk-large", "AXTextField");
}
void BM_TreeWalkGtkLarge(benchmark::State& state) {
    treeWalk(state, "walk gtk-large", session->gtkWindow->pid(), "text");
}
void BM_FocusChromium(benchmark::State& state) {
    // Started only now because the browser takes the focus, which the GTK benchmarks need for
    // their entry.
    if (!session->chromium) session->startChromium();
    focusRoundTrip(state, "focus chromium", "AXTextField");
}
void BM_TreeWalkChromium(benchmark::State& state) {
    // The walker's role names differ by toolkit, "text" for the GTK entry and "entry" here, while
    // hark reports AXTextField for both.
    treeWalk(state, "walk chromium", session->chromium->pid(), "entry");
}

// A fixed count also avoids the library's trial runs, whose calls would end up in samplesMs too.
BENCHMARK(BM_FocusGtk)->Iterations(300)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeWalkGtk)->Iterations(50)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FocusGtkLarge)->Iterations(300)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeWalkGtkLarge)->Iterations(50)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FocusChromium)->Iterations(300)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeWalkChromium)->Iterations(50)->UseRealTime()->Unit(benchmark::kMillisecond);

double percentile(std::vector<double> samples, double p) {
    std::sort(samples.begin(), samples.end());
    // Nearest rank: for 50 samples and p = 0.9 the rank is 45, so index 44 is returned. The clamp
    // keeps p = 0 from reaching below index 0; `samples` must not be empty.
    const auto rank = static_cast<std::size_t>(std::ceil(p * static_cast<double>(samples.size())));
    return samples[std::clamp<std::size_t>(rank, 1, samples.size()) - 1];
}

void summarise() {
    const auto& samples = session->samplesMs;
    for (const auto& [name, values] : samples) {
        std::printf("%-16s median %8.2f ms   p90 %8.2f ms   (%zu)\n", name.c_str(), percentile(values, 0.5),
                    percentile(values, 0.9), values.size());
    }
    for (const auto& [name, answers] : session->unexpected) {
        std::printf("%-16s %zu unexpected answers, first: %s\n", name.c_str(), answers.size(), answers.front().c_str());
    }
    for (const char* target : {"gtk", "gtk-large", "chromium"}) {
        const auto focus = samples.find(std::string("focus ") + target);
        const auto walk = samples.find(std::string("walk ") + target);
        // A filter can leave out one half of a pair, and then there is no ratio to print.
        if (focus == samples.end() || walk == samples.end()) continue;
        // Above 1 means the focus command was faster: a 40 ms walk against a 2 ms focus prints
        // 20.0x.
        std::printf("%-8s tree walk / focus (medians): %.1fx\n", target,
                    percentile(walk->second, 0.5) / percentile(focus->second, 0.5));
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    try {
        // Lives inside the try block, so its destructor also cleans up when a benchmark's
        // exception reaches the handler. `session` is valid only within this block.
        Session running;
        session = &running;
        running.startGtk(0);
        running.startClients();
        benchmark::RunSpecifiedBenchmarks();
        summarise();
        running.hark->process().closeStdin();
        running.walker->closeStdin();
        running.gtkWindow->closeStdin();
        running.gtkWindow->waitExit(10s);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "focus_round_trip_bench: %s\n", error.what());
        return 1;
    }
    benchmark::Shutdown();
    return 0;
}
