// The whole "record-stop" handler (the recorder's stop, the reply streamed
// into a pipe) until the reading end has drained the line, against a raw
// write of the same number of bytes into the same kind of pipe, for 1, 10 and
// 60 minutes of 16 kHz audio. The "ratio" counter of RecordStop/N is its time
// over the faster of Raw/N's and RawIn64KiB/N's from the same run. The recording is fed through the tap before
// each timed stop (untimed), with a converter that passes 16 kHz mono through.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include <benchmark/benchmark.h>

#include "audio/recorder.h"
#include "audio/recorder_rows.h"
#include "host/message_channel.h"
#include "host/streamed_base64.h"
#include "platform/linux/process/fd_standard_output.h"
#include "support/fake_sound.h"
#include "support/fakes.h"
#include "text/base64.h"

namespace {

constexpr hark::AudioFormat kMono16k{16000.0, 1};

std::map<std::int64_t, double> rawSeconds;  // per minute count

// A pipe whose far end is drained by a thread, as the host would; `waitLine`
// returns once the reader has read a line feed.
class DrainedPipe {
public:
    DrainedPipe() {
        if (pipe(fds_) != 0) std::abort();
        drain_ = std::thread([this] {
            static char buffer[1 << 16];
            for (;;) {
                const ssize_t got = read(fds_[0], buffer, sizeof buffer);
                if (got <= 0) return;
                for (ssize_t i = 0; i < got; ++i) {
                    if (buffer[i] != '\n') continue;
                    std::lock_guard<std::mutex> hold(lock_);
                    ++lines_;
                    read_.notify_all();
                }
            }
        });
    }
    ~DrainedPipe() {
        close(fds_[1]);
        drain_.join();
        close(fds_[0]);
    }
    int writeEnd() const { return fds_[1]; }
    void waitLines(std::size_t count) {
        std::unique_lock<std::mutex> hold(lock_);
        read_.wait(hold, [&] { return lines_ >= count; });
    }

private:
    int fds_[2];
    std::thread drain_;
    std::mutex lock_;
    std::condition_variable read_;
    std::size_t lines_ = 0;
};

// An engine whose tap the bench calls itself.
class FedEngine final : public hark::AudioEngine, private hark::AudioInputNode {
public:
    hark::TapBlock tap;
    hark::AudioInputNode& inputNode() override { return *this; }
    void prepare() override {}
    std::optional<hark::AudioError> start() override { return std::nullopt; }
    void stop() override {}

private:
    hark::AudioFormat outputFormat(int) override { return kMono16k; }
    void installTap(int, std::uint32_t, hark::AudioFormat, hark::TapBlock block) override { tap = std::move(block); }
    void removeTap(int) override { tap = nullptr; }
};

class PassThrough final : public hark::AudioConverter {
public:
    void convert(hark::AudioBuffer& output, const hark::ConverterInput& input) override {
        hark::ConverterInputStatus status{};
        const hark::AudioBuffer* block = input(output.frameCapacity(), status);
        std::uint32_t length = 0;
        if (status == hark::ConverterInputStatus::haveData && block) {
            length = std::min(block->frameLength(), output.frameCapacity());
            std::copy(block->floatChannelData(), block->floatChannelData() + length, output.mutableFrames());
        }
        output.setFrameLength(length);
    }
};

class FedSound final : public hark::Sound {
public:
    FedEngine* engine = nullptr;
    std::unique_ptr<hark::AudioEngine> makeEngine() override {
        auto made = std::make_unique<FedEngine>();
        engine = made.get();
        return made;
    }
    std::unique_ptr<hark::AudioConverter> makeConverter(hark::AudioFormat, hark::AudioFormat) override {
        return std::make_unique<PassThrough>();
    }
};

std::size_t samplesIn(std::int64_t minutes) { return static_cast<std::size_t>(minutes) * 60 * 16000; }

// The reply's length: base64 with about one "/" in 64 characters escaped, and
// its envelope. Raw writes this many bytes, the last a line feed.
std::size_t replyBytes(std::int64_t minutes) {
    const std::size_t text = hark::base64Length(2 * samplesIn(minutes));
    return text + text / 64 + 60;
}

// The bytes in one write, or in writes of `piece` bytes; the faster of the
// two is what RecordStop is compared with.
void writeRaw(benchmark::State& state, std::size_t piece) {
    const std::string bytes = std::string(replyBytes(state.range(0)) - 1, 'x') + "\n";
    DrainedPipe pipe;
    hark::FdStandardOutput out(pipe.writeEnd());
    std::size_t lines = 0;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (std::size_t at = 0; at < bytes.size(); at += piece) out.write(std::string_view(bytes).substr(at, piece));
        pipe.waitLines(++lines);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const double perWrite = seconds / static_cast<double>(state.iterations());
    auto [kept, added] = rawSeconds.emplace(state.range(0), perWrite);
    if (!added) kept->second = std::min(kept->second, perWrite);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void Raw(benchmark::State& state) { writeRaw(state, std::string::npos); }
void RawIn64KiB(benchmark::State& state) { writeRaw(state, 64 << 10); }

void RecordStop(benchmark::State& state) {
    FedSound sound;
    hark::Recorder recorder(sound);
    hark::testing::FakeMainQueue queue;
    hark::testing::FakeMemory memory;
    hark::CommandTable table;
    addRecorderRows(table, recorder, queue, memory, nullptr);
    DrainedPipe pipe;
    hark::FdStandardOutput out(pipe.writeEnd());
    hark::MessageChannel channel(out);

    std::vector<float> block(1024);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = 0.3f * std::sin(0.05f * static_cast<float>(i));
    const std::size_t blocks = samplesIn(state.range(0)) / block.size();
    std::size_t lines = 0;
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        handle(R"({"id":1,"cmd":"record-start"})", table, channel);
        pipe.waitLines(++lines);
        for (std::size_t i = 0; i < blocks; ++i) sound.engine->tap(hark::AudioBuffer(kMono16k, block.data(), 1024));
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        handle(R"({"id":2,"cmd":"record-stop"})", table, channel);
        pipe.waitLines(++lines);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        queue.runUntil([&] { return queue.pending() == 0; });  // frees the audio
        state.ResumeTiming();
    }
    const double perStop = seconds / static_cast<double>(state.iterations());
    state.counters["ms"] = perStop * 1e3;
    if (rawSeconds.count(state.range(0))) state.counters["ratio"] = perStop / rawSeconds[state.range(0)];
}

// The encoding and writing alone (no recorder, no envelope).
class PcmChunks final : public hark::ByteChunks {
public:
    explicit PcmChunks(std::int64_t minutes) {
        std::vector<float> block(1024);
        for (std::size_t i = 0; i < block.size(); ++i) block[i] = 0.3f * std::sin(0.05f * static_cast<float>(i));
        for (std::size_t i = 0; i < samplesIn(minutes) / block.size(); ++i) pcm_.append(block.data(), block.size());
    }
    std::size_t chunkCount() const override { return pcm_.chunkCount(); }
    std::string_view chunk(std::size_t index) const override { return pcm_.chunk(index); }

private:
    hark::PcmStore pcm_;
};

void EncodeAndWrite(benchmark::State& state) {
    const PcmChunks chunks(state.range(0));
    DrainedPipe pipe;
    hark::FdStandardOutput out(pipe.writeEnd());
    std::size_t lines = 0;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        hark::encodeStreamedBase64(chunks, [&out](std::string_view text) { out.write(text); });
        out.write("\n");
        pipe.waitLines(++lines);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const double perWrite = seconds / static_cast<double>(state.iterations());
    if (rawSeconds.count(state.range(0))) state.counters["ratio"] = perWrite / rawSeconds[state.range(0)];
}

BENCHMARK(Raw)->Arg(1)->Arg(10)->Arg(60)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK(RawIn64KiB)->Arg(1)->Arg(10)->Arg(60)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK(RecordStop)->Arg(1)->Arg(10)->Arg(60)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK(EncodeAndWrite)->Arg(1)->Arg(10)->Arg(60)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(1);

}  // namespace

BENCHMARK_MAIN();
