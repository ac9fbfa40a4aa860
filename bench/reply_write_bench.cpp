// Writing a "record-stop"-sized reply (10 minutes of 16 kHz 16-bit audio as
// base64, 25.6 MB) into a pipe, against writing the same number of bytes raw.
// The "ratio" counter of the reply benchmark is its time over the raw one's.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <random>
#include <thread>

#include <benchmark/benchmark.h>

#include "host/message_channel.h"
#include "platform/linux/process/fd_standard_output.h"

namespace {

double rawSecondsPerIteration = 0;

std::string base64(const std::string& bytes) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const auto byte = [&](std::size_t k) { return k < bytes.size() ? static_cast<unsigned char>(bytes[k]) : 0u; };
        const unsigned n = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
        out += alphabet[n >> 18 & 63];
        out += alphabet[n >> 12 & 63];
        out += i + 1 < bytes.size() ? alphabet[n >> 6 & 63] : '=';
        out += i + 2 < bytes.size() ? alphabet[n & 63] : '=';
    }
    return out;
}

const std::string& tenMinutesOfPcm() {
    static const std::string pcm = [] {
        std::mt19937 random(7);
        std::string samples(10 * 60 * 16000 * 2, '\0');
        for (char& c : samples) c = static_cast<char>(random());
        return base64(samples);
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
    const std::string bytes(pcm.size() + 40, 'x');  // the reply's size, give or take its envelope
    DrainedPipe pipe;
    hark::FdStandardOutput out(pipe.writeEnd());
    for (auto _ : state) {
        out.write(bytes);
        out.write("\n");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void ReplyWrite(benchmark::State& state) {
    const std::string& pcm = tenMinutesOfPcm();
    DrainedPipe pipe;
    hark::FdStandardOutput out(pipe.writeEnd());
    hark::MessageChannel channel(out);
    double replySeconds = 0;
    for (auto _ : state) {
        state.PauseTiming();  // the recorder hands its audio over; the copy is the bench's own
        hark::JsonObject extras{{"pcm", pcm}, {"micStartMs", std::int64_t{12}}};
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        channel.reply(1, std::move(extras));
        replySeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * pcm.size()));
    if (rawSecondsPerIteration > 0) {
        state.counters["ratio"] = replySeconds / static_cast<double>(state.iterations()) / rawSecondsPerIteration;
    }
}

void Raw(benchmark::State& state) {
    const auto start = std::chrono::steady_clock::now();
    RawWrite(state);
    rawSecondsPerIteration =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / state.iterations();
}

BENCHMARK(Raw)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(ReplyWrite)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace

BENCHMARK_MAIN();
