// The cost of converting one 1024-frame block to 16 kHz mono on the audio
// thread, as a fraction of the block's own duration ("shareOfRealTime" counter).
#include <cmath>
#include <vector>

#include <benchmark/benchmark.h>

#include "audio/recorder.h"
#include "platform/linux/sound/soxr_converter.h"

namespace {

// Times SoxrConverter::convert on one stored 1024-frame sine block, for each source rate and
// channel count registered below. The converter is made once and kept through the loop, while each
// iteration also pays for allocating its output buffer.
void Convert(benchmark::State& state) {
    const hark::AudioFormat format{static_cast<double>(state.range(0)), static_cast<std::uint32_t>(state.range(1))};
    const hark::AudioFormat target{16000.0, 1};
    auto converter = hark::SoxrConverter::make(format, target);
    constexpr std::uint32_t frames = 1024;
    std::vector<float> block(frames * format.channelCount);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = 0.3f * std::sin(0.01f * static_cast<float>(i));
    const hark::AudioBuffer input(format, block.data(), frames);
    for (auto _ : state) {
        auto output = hark::AudioBuffer::make(target, *hark::outputCapacity(frames, format.sampleRate));
        bool handedOver = false;
        converter->convert(*output, [&](std::uint32_t, hark::ConverterInputStatus& status) -> const hark::AudioBuffer* {
            // The first request in an iteration gets the block; a later one gets null and
            // noDataNow, so the same block is not fed twice.
            status = handedOver ? hark::ConverterInputStatus::noDataNow : hark::ConverterInputStatus::haveData;
            return std::exchange(handedOver, true) ? nullptr : &input;
        });
        benchmark::DoNotOptimize(output->floatChannelData());
    }
    // Seconds per block over the block's duration (0.001 = 0.1 %).
    state.counters["shareOfRealTime"] = benchmark::Counter(frames / format.sampleRate,
                                                    benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(Convert)->Args({48000, 2})->Args({44100, 1})->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
