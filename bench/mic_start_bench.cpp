// micStartMs on the default microphone: the delay from "record-start" to the
// first converted block stored, median of 20 starts ("medianMs" counter).
// Needs a sound server: scripts/bench runs it in the virtual desktop.
#include <algorithm>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "audio/recorder.h"
#include "platform/linux/sound/linux_sound.h"

namespace {

void MicStart(benchmark::State& state) {
    hark::LinuxSound sound;
    hark::Recorder recorder(sound);
    std::vector<double> delays;
    for (auto _ : state) {
        if (recorder.start()) {
            state.SkipWithError("no microphone");
            return;
        }
        state.PauseTiming();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        state.ResumeTiming();
        delays.push_back(static_cast<double>(recorder.stop().micStartMs));
    }
    std::sort(delays.begin(), delays.end());
    state.counters["medianMs"] = delays[delays.size() / 2];
    state.counters["maxMs"] = delays.back();
}

BENCHMARK(MicStart)->Iterations(20)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
