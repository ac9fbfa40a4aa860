// Key latency of the input-device key source (a Wayland session's key watch):
// from a right Alt press record written to a keyboard's event stream to the
// {"type":"key","key":"down"} line written by the watcher. The machine has no
// /dev/input, so the keyboard is a named pipe in a device directory of our
// own, read by the same tap, translator and watcher as a real node; the main
// loop runs on a thread of its own, the line goes through a pipe.
// Compare with key_latency_bench (X11: a fake physical key on the X server to
// hark's stdout line).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <glib.h>
#include <linux/input.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "host/message_channel.h"
#include "hotkey/hotkey_watcher.h"
#include "platform/linux/keyboard/evdev_event_tap.h"
#include "platform/standard_output.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

class PipeOutput final : public hark::StandardOutput {
public:
    explicit PipeOutput(int fd) : fd_(fd) {}
    void write(std::string_view bytes) override {
        while (!bytes.empty()) {
            const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
            if (n <= 0) return;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }

private:
    int fd_;
};

class EveryNodeAKeyboard final : public hark::InputDeviceInspector {
public:
    std::optional<hark::InputDeviceIdentity> identify(int) override {
        return hark::InputDeviceIdentity{"bench keyboard", BUS_USB, true, false};
    }
    std::optional<std::set<unsigned>> heldKeys(int) override { return std::set<unsigned>{}; }
};

void writeKey(int fd, unsigned short code, int value) {
    input_event records[3]{};
    records[0] = {{}, EV_MSC, MSC_SCAN, 0x700e6};
    records[1] = {{}, EV_KEY, code, value};
    records[2] = {{}, EV_SYN, SYN_REPORT, 0};
    if (::write(fd, records, sizeof records) != static_cast<ssize_t>(sizeof records)) std::abort();
}

std::string readLine(int fd) {
    std::string line;
    char c = 0;
    while (::read(fd, &c, 1) == 1 && c != '\n') line.push_back(c);
    return line;
}

void BM_EvdevKeyToLine(benchmark::State& state) {
    std::string pattern = (fs::temp_directory_path() / "hark-bench-input-XXXXXX").string();
    const std::string directory = mkdtemp(pattern.data());
    const std::string node = directory + "/event0";
    mkfifo(node.c_str(), 0600);
    const int keyboard = open(node.c_str(), O_RDWR | O_CLOEXEC);
    int lines[2];
    if (keyboard < 0 || pipe2(lines, O_CLOEXEC) != 0) std::abort();

    PipeOutput out(lines[1]);
    hark::MessageChannel channel(out);
    hark::HotkeyWatcher watcher(channel);
    auto tap = hark::EvdevEventTap::create(directory, std::make_unique<EveryNodeAKeyboard>(),
                                           [&watcher](const hark::TapEvent& event) -> const hark::TapEvent& {
                                               return watcher.callback(event);
                                           });
    if (!tap) std::abort();
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    std::thread mainLoop([loop] { g_main_loop_run(loop); });

    for (auto _ : state) {
        const Clock::time_point written = Clock::now();
        writeKey(keyboard, KEY_RIGHTALT, 1);
        const std::string down = readLine(lines[0]);
        const Clock::time_point arrived = Clock::now();
        state.SetIterationTime(std::chrono::duration<double>(arrived - written).count());
        writeKey(keyboard, KEY_RIGHTALT, 0);
        if (down != R"({"key":"down","type":"key"})" || readLine(lines[0]) != R"({"key":"up","type":"key"})") {
            state.SkipWithError(("unexpected line: " + down).c_str());
            break;
        }
    }

    g_main_loop_quit(loop);
    g_main_context_wakeup(nullptr);
    mainLoop.join();
    g_main_loop_unref(loop);
    tap.reset();
    close(keyboard);
    close(lines[0]);
    close(lines[1]);
    fs::remove_all(directory);
}
BENCHMARK(BM_EvdevKeyToLine)->UseManualTime()->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
