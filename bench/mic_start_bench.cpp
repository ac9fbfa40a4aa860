// micStartMs on the default microphone: the delay from "record-start" to the
// first converted block stored, median of 20 starts ("medianMs" counter),
// beside a bare libpulse stream in the same run: from asking for a record
// stream on the default source to its first fragment of 1024 frames
// (BareStream's "medianMs"). Needs a sound server: scripts/bench runs it in
// the virtual desktop.
#include <pulse/simple.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "audio/recorder.h"
#include "platform/linux/sound/linux_sound.h"

namespace {

void report(benchmark::State& state, std::vector<double> delays) {
    std::sort(delays.begin(), delays.end());
    state.counters["medianMs"] = delays[delays.size() / 2];
    state.counters["maxMs"] = delays.back();
}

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
    report(state, delays);
}

void BareStream(benchmark::State& state) {
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, 48000, 2};
    const std::uint32_t fragment = 1024 * 8;
    const pa_buffer_attr attributes{static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1),
                                    static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1), fragment};
    std::vector<char> buffer(fragment);
    std::vector<double> delays;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        int error = 0;
        pa_simple* stream = pa_simple_new(nullptr, "bench", PA_STREAM_RECORD, nullptr, "bare", &spec, nullptr,
                                          &attributes, &error);
        if (!stream) {
            state.SkipWithError("no sound server");
            return;
        }
        pa_simple_read(stream, buffer.data(), 8, &error);  // the first frame: the first fragment has come
        delays.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        pa_simple_free(stream);
        state.PauseTiming();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        state.ResumeTiming();
    }
    report(state, delays);
}

BENCHMARK(MicStart)->Iterations(20)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BareStream)->Iterations(20)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
