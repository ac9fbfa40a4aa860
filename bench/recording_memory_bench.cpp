// One long recording fed faster than real time (60 minutes of 48 kHz stereo
// in 1024-frame blocks, converted by libsoxr as the audio thread would),
// stopped and answered as "record-stop" is. Counters in MB: the resident
// size before, its peak, and after the reply once freed memory went back to
// the system; "peakOverSamples" compares the peak's growth with the 16-bit
// samples themselves (115 MB). The tap's longest call ("longestTapMs") and
// the minute it came at, against a block's length (21.3 ms).
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <time.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <fstream>

#include <benchmark/benchmark.h>

#include "audio/recorder.h"
#include "audio/recorder_rows.h"
#include "host/message_channel.h"
#include "platform/linux/process/fd_standard_output.h"
#include "platform/linux/process/glibc_memory.h"
#include "platform/linux/sound/soxr_converter.h"
#include "support/fakes.h"

namespace {

constexpr hark::AudioFormat kDevice{48000.0, 2};

// An engine whose tap the bench calls itself.
class FedEngine final : public hark::AudioEngine, private hark::AudioInputNode {
public:
    hark::TapBlock tap;
    hark::AudioInputNode& inputNode() override { return *this; }
    void prepare() override {}
    std::optional<hark::AudioError> start() override { return std::nullopt; }
    void stop() override {}

private:
    hark::AudioFormat outputFormat(int) override { return kDevice; }
    void installTap(int, std::uint32_t, hark::AudioFormat, hark::TapBlock block) override { tap = std::move(block); }
    void removeTap(int) override { tap = nullptr; }
};

class FedSound final : public hark::Sound {
public:
    FedEngine* engine = nullptr;
    std::unique_ptr<hark::AudioEngine> makeEngine() override {
        auto made = std::make_unique<FedEngine>();
        engine = made.get();
        return made;
    }
    std::unique_ptr<hark::AudioConverter> makeConverter(hark::AudioFormat from, hark::AudioFormat to) override {
        return hark::SoxrConverter::make(from, to);
    }
};

double residentMb() {
    std::ifstream statm("/proc/self/statm");
    double pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1e6;
}

double peakResidentMb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1e3;
}

void SixtyMinuteRecording(benchmark::State& state) {
    const double minutes = static_cast<double>(state.range(0));
    FedSound sound;
    hark::Recorder recorder(sound);
    hark::GlibcMemory memory;
    hark::testing::FakeMainQueue queue;
    hark::CommandTable table;
    addRecorderRows(table, recorder, queue, memory, nullptr);
    const int devNull = open("/dev/null", O_WRONLY);
    hark::FdStandardOutput out(devNull);
    hark::MessageChannel channel(out);

    std::vector<float> block(2 * 1024);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = 0.3f * std::sin(0.013f * static_cast<float>(i));
    const auto blocks = static_cast<std::size_t>(minutes * 60 * kDevice.sampleRate / 1024);
    const double before = residentMb();
    double longest = 0;
    std::size_t longestAt = 0;
    double longestCpu = 0;  // this thread's CPU time: what a busy machine's preemption does not inflate
    std::size_t longestCpuAt = 0;
    const auto cpuSeconds = [] {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
    };
    for (auto _ : state) {
        handle(R"({"id":1,"cmd":"record-start"})", table, channel);
        for (std::size_t i = 0; i < blocks; ++i) {
            const auto start = std::chrono::steady_clock::now();
            const double startCpu = cpuSeconds();
            sound.engine->tap(hark::AudioBuffer(kDevice, block.data(), 1024));
            const double tookCpu = cpuSeconds() - startCpu;
            const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (took > longest) longest = took, longestAt = i;
            if (tookCpu > longestCpu) longestCpu = tookCpu, longestCpuAt = i;
        }
        handle(R"({"id":2,"cmd":"record-stop"})", table, channel);
        queue.runUntil([&] { return queue.pending() == 0; });  // the memory goes back
    }
    close(devNull);
    std::this_thread::sleep_for(std::chrono::seconds(1));  // the memory thread frees and trims
    const double samples = static_cast<double>(blocks) * 1024 / 3;
    state.counters["beforeMB"] = before;
    state.counters["peakMB"] = peakResidentMb();
    state.counters["afterMB"] = residentMb();
    state.counters["peakOverSamples"] = (peakResidentMb() - before) / (samples * 2 / 1e6);
    state.counters["longestTapMs"] = longest * 1e3;
    state.counters["longestTapAtMin"] = static_cast<double>(longestAt) * 1024 / kDevice.sampleRate / 60;
    state.counters["longestTapCpuMs"] = longestCpu * 1e3;
    state.counters["longestTapCpuAtMin"] = static_cast<double>(longestCpuAt) * 1024 / kDevice.sampleRate / 60;
}

BENCHMARK(SixtyMinuteRecording)->Arg(60)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
