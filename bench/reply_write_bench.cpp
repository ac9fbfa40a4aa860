// Writing a "record-stop" reply (10 minutes of 16 kHz 16-bit audio, 19.2 MB,
// encoded as base64 into the reply, 25.6 MB) into a pipe, against writing the
// same number of bytes raw. The "ratio" counters are a reply's time over the
// raw write's; TextReplyWrite is the path without the writer's own encoding.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <random>
#include <thread>

#include <benchmark/benchmark.h>

#include "host/message_channel.h"
#include "platform/linux/process/fd_standard_output.h"
#include "text/base64.h"

namespace {

double rawSecondsPerIteration = 0;

const std::string& tenMinutesOfPcm() {
    static const std::string pcm = [] {
        std::mt19937 random(7);
        std::string samples(10 * 60 * 16000 * 2, '\0');
        for (char& c : samples) c = static_cast<char>(random());
        return samples;
    }();
    return pcm;
}

// A pipe whose far end is drained by a thread, as the host would.
class DrainedPipe {
public:
    DrainedPipe() {
        if (pipe(fds_) != 0) std::abort();
        fcntl(fds_[1], F_SETPIPE_SZ, 1 << 20);
        drain_ = std::thread([this] {
            static char buffer[1 << 16];
            while (read(fds_[0], buffer, sizeof buffer) > 0) {
            }
        });
    }
    ~DrainedPipe() {
        close(fds_[1]);
        drain_.join();
        close(fds_[0]);
    }
    int writeEnd() const { return fds_[1]; }

private:
    int fds_[2];
    std::thread drain_;
};


void RawWrite(benchmark::State& state) {
    const std::string& pcm = tenMinutesOfPcm();
    // The reply's size, give or take its envelope and its escaped slashes.
    const std::string bytes(hark::base64Length(pcm.size()) + 40, 'x');
    DrainedPipe pipe;
    hark::FdStandardOutput out(pipe.writeEnd());
    for (auto _ : state) {
        out.write(bytes);
        out.write("\n");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

// Times `makeExtras` (the recording's bytes to the reply's extras) and the
// reply; the copy of the bytes each round is the bench's own.
template <typename MakeExtras>
void timeReplies(benchmark::State& state, MakeExtras makeExtras) {
    const std::string& pcm = tenMinutesOfPcm();
    DrainedPipe pipe;
    hark::FdStandardOutput out(pipe.writeEnd());
    hark::MessageChannel channel(out);
    double replySeconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::string audio = pcm;
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        hark::JsonObject extras = makeExtras(std::move(audio));
        channel.reply(1, std::move(extras));
        replySeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * pcm.size()));
    if (rawSecondsPerIteration > 0) {
        state.counters["ratio"] = replySeconds / static_cast<double>(state.iterations()) / rawSecondsPerIteration;
    }
}

// The recorder's reply: the bytes go in as they are, the writer encodes them
// straight into the message.
void ReplyWrite(benchmark::State& state) {
    timeReplies(
        state,
        [](std::string audio) {
            return hark::JsonObject{{"pcm", hark::Base64Bytes{std::move(audio)}}, {"micStartMs", std::int64_t{12}}};
        });
}

// For comparison: base64 text made first, then written by the general string
// path (scanned for characters to escape and copied).
void TextReplyWrite(benchmark::State& state) {
    timeReplies(
        state,
        [](std::string audio) {
            std::string text;
            hark::appendBase64(text, audio);
            return hark::JsonObject{{"pcm", std::move(text)}, {"micStartMs", std::int64_t{12}}};
        });
}

void Raw(benchmark::State& state) {
    const auto start = std::chrono::steady_clock::now();
    RawWrite(state);
    rawSecondsPerIteration =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / state.iterations();
}

BENCHMARK(Raw)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(ReplyWrite)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(TextReplyWrite)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace

BENCHMARK_MAIN();
