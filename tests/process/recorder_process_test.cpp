// "record-start" and "record-stop" of the whole process against a real sound
// server: speech played into the virtual microphone comes back as sox would
// resample it; a missing or dying server never takes the process down.
#include <signal.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/base64_decode.h"
#include "support/child_process.h"
#include "support/desktop_env.h"

namespace hark {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::ChildProcess;
using testing::decodeBase64;
using testing::DesktopEnv;

std::vector<float> samplesOf(const std::string& pcm) {
    std::vector<float> samples;
    for (std::size_t i = 0; i + 1 < pcm.size(); i += 2) {
        const auto value = static_cast<std::int16_t>(static_cast<unsigned char>(pcm[i]) | static_cast<unsigned char>(pcm[i + 1]) << 8);
        samples.push_back(static_cast<float>(value) / 32767.0f);
    }
    return samples;
}

std::vector<float> readFloats(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::vector<float> samples;
    float sample;
    while (file.read(reinterpret_cast<char*>(&sample), sizeof sample)) samples.push_back(sample);
    return samples;
}

// How well `captured` at `lag` matches `reference`: the normalised
// cross-correlation and the signal-to-noise ratio in dB.
struct Match {
    double correlation = 0;
    double snrDb = 0;
    double gainFittedSnrDb = 0;  // with `captured` scaled by its best gain first
};

Match matchAt(const std::vector<float>& captured, const std::vector<float>& reference, std::ptrdiff_t lag,
              std::size_t step = 1) {
    double cross = 0, capturedEnergy = 0, referenceEnergy = 0, noise = 0;
    for (std::size_t k = 0; k < reference.size(); k += step) {
        const std::ptrdiff_t j = lag + static_cast<std::ptrdiff_t>(k);
        const double x = j >= 0 && j < static_cast<std::ptrdiff_t>(captured.size()) ? captured[static_cast<std::size_t>(j)] : 0.0;
        const double y = reference[k];
        cross += x * y;
        capturedEnergy += x * x;
        referenceEnergy += y * y;
        noise += (x - y) * (x - y);
    }
    const double fittedNoise = referenceEnergy - cross * cross / capturedEnergy;
    return {cross / std::sqrt(capturedEnergy * referenceEnergy), 10 * std::log10(referenceEnergy / noise),
            10 * std::log10(referenceEnergy / fittedNoise)};
}

// The lag at which `captured` best matches `reference`: every fourth lag over
// every fourth sample first, then every lag near the best of those.
std::ptrdiff_t bestLag(const std::vector<float>& captured, const std::vector<float>& reference) {
    const auto last = static_cast<std::ptrdiff_t>(captured.size()) - static_cast<std::ptrdiff_t>(reference.size()) + 800;
    const auto search = [&](std::ptrdiff_t from, std::ptrdiff_t to, std::ptrdiff_t stride, std::size_t step) {
        std::ptrdiff_t found = from;
        double best = -2;
        for (std::ptrdiff_t lag = from; lag <= to; lag += stride) {
            const double c = matchAt(captured, reference, lag, step).correlation;
            if (c > best) best = c, found = lag;
        }
        return found;
    };
    const std::ptrdiff_t coarse = search(-800, last, 4, 4);
    return search(coarse - 8, coarse + 8, 1, 1);
}

class RecorderProcess : public ::testing::Test {
protected:
    const DesktopEnv& desktop = testing::requireDesktop();
    std::vector<std::string> environment = testing::childEnvironment(desktop);
    std::filesystem::path scratch = [] {
        char pattern[] = "/tmp/hark-recorder.XXXXXX";
        return std::filesystem::path(mkdtemp(pattern));
    }();

    ~RecorderProcess() override { std::filesystem::remove_all(scratch); }

    // Runs a tool to its end inside the desktop; its exit status.
    int run(std::vector<std::string> argv, std::vector<std::string> extraEnvironment = {}) {
        std::vector<std::string> env = environment;
        env.insert(env.end(), extraEnvironment.begin(), extraEnvironment.end());
        ChildProcess tool(argv, env);
        tool.closeStdin();
        const std::optional<int> status = tool.waitExit(30s);
        EXPECT_EQ(status, 0) << argv[0] << ": " << tool.readAllStderr();
        return status.value_or(-1);
    }

    std::unique_ptr<ChildProcess> startHark(std::vector<std::string> env) {
        auto hark = std::make_unique<ChildProcess>(std::vector<std::string>{HARK_BINARY, "--quiet"}, env);
        const std::optional<std::string> ready = hark->readLine(10s);
        EXPECT_TRUE(ready && json::parse(*ready)["type"] == "ready");
        return hark;
    }

    static json command(ChildProcess& hark, std::int64_t id, const std::string& name) {
        EXPECT_TRUE(hark.writeStdin(R"({"id":)" + std::to_string(id) + R"(,"cmd":")" + name + "\"}\n"));
        const std::optional<std::string> line = hark.readLine(20s);
        if (!line) {
            ADD_FAILURE() << "no reply to " << name;
            return json();
        }
        const json reply = json::parse(*line);
        EXPECT_EQ(reply["id"], id);
        return reply;
    }

    static void expectCleanEnd(ChildProcess& hark) {
        hark.closeStdin();
        EXPECT_EQ(hark.waitExit(10s), 0);
        EXPECT_EQ(hark.readAllStdout(), "");
        EXPECT_EQ(hark.readAllStderr(), "");
    }

    // Speech, made by espeak-ng, at `rate` Hz with `channels` channels.
    std::filesystem::path speech(int rate, int channels) {
        const auto spoken = scratch / "spoken.wav";
        if (!std::filesystem::exists(spoken)) {
            run({"espeak-ng", "-w", spoken, "Testing: one, two, three."});
        }
        const auto path = scratch / ("speech-" + std::to_string(rate) + "-" + std::to_string(channels) + ".wav");
        run({"sox", spoken, "-r", std::to_string(rate), "-c", std::to_string(channels), path, "gain", "-3"});
        return path;
    }

    bool onPipeWire() const {
        const auto kind = desktop.variables.find("HARK_SOUND_SERVER");
        return kind != desktop.variables.end() && kind->second == "pipewire";
    }

    // Records `played` through the process while paplay plays it into `sink`,
    // whose monitor is the default source at `rate` Hz with `channels`
    // channels, then checks the "pcm" against sox's own conversion of what the
    // server delivered meanwhile. parec records the same source in parallel:
    // on a loaded machine the server itself now and then drops or repeats a
    // few milliseconds for every stream of the source, which would otherwise
    // read as the recorder's fault. Retrying until the server delivers the
    // speech intact would leave the test's length to the machine's load.
    void expectSpeechComesBackAsSoxResamplesIt(const std::filesystem::path& played, int rate, int channels,
                                               const std::string& sink) {
        auto hark = startHark(environment);
        EXPECT_EQ(command(*hark, 1, "record-start"), json::parse(R"({"type":"reply","id":1,"ok":true})"));
        // float32, as the recorder reads the source: no quantisation noise.
        const auto raw = scratch / "delivered.raw";
        ChildProcess parec({"parec", "--rate=" + std::to_string(rate), "--channels=" + std::to_string(channels),
                            "--format=float32le", "--latency-msec=20", "--raw", raw},
                           environment);
        const auto parecWrote = [&] {
            std::error_code absent;
            const auto size = std::filesystem::file_size(raw, absent);
            return !absent && size > 0;
        };
        // The playback waits until parec has the source.
        for (int i = 0; i < 1000 && !parecWrote(); ++i) {
            if (parec.waitExit(10ms)) FAIL() << "parec: " << parec.readAllStderr();
        }
        ASSERT_TRUE(parecWrote()) << "parec records nothing";
        std::this_thread::sleep_for(100ms);
        // A deep buffer: a player starved on a busy machine plays a gap, which
        // would read as the recorder's fault.
        run({"paplay", "--latency-msec=400", "-d", sink, played});
        std::this_thread::sleep_for(150ms);
        const json stop = command(*hark, 2, "record-stop");
        expectCleanEnd(*hark);
        // SIGINT: parec writes what it has and exits 0.
        parec.sendSignal(SIGINT);
        const std::optional<int> parecStatus = parec.waitExit(10s);
        ASSERT_EQ(parecStatus, 0) << (parecStatus ? parec.readAllStderr() : "parec still runs");
        ASSERT_EQ(stop["ok"], true);
        EXPECT_GE(stop["micStartMs"].get<std::int64_t>(), 0);
        const std::vector<float> captured = samplesOf(decodeBase64(stop["pcm"].get<std::string>()));

        // `source` as sox turns it into 16 kHz mono, after dropping its first
        // `trimmed` samples at `subsamples` times its rate.
        const auto at16kHz = [&](const std::filesystem::path& source, std::ptrdiff_t trimmed, int subsamples = 1) {
            const auto path = scratch / ("at16kHz-" + std::to_string(trimmed) + ".raw");
            std::vector<std::string> sox{"sox", source, "-t", "raw", "-e", "floating-point", "-b", "32", path,
                                         "channels", "1"};
            if (subsamples > 1) sox.insert(sox.end(), {"rate", "-v", std::to_string(rate * subsamples)});
            sox.insert(sox.end(), {"trim", std::to_string(trimmed) + "s", "rate", "-v", "16000"});
            run(sox);
            return readFloats(path);
        };
        // The parallel capture holds the speech (an empty or silent one
        // matches nothing): the reference is its stretch from 0.1 s before
        // the speech to 0.1 s after it.
        const double ratio = rate / 16000.0;
        const auto delivered = scratch / "delivered.wav";
        run({"sox", "-t", "raw", "-e", "floating-point", "-b", "32", "-L", "-r", std::to_string(rate), "-c",
             std::to_string(channels), raw, delivered});
        const std::vector<float> spoken = at16kHz(played, 0);
        const std::vector<float> deliveredAt16kHz = at16kHz(delivered, 0);
        const std::ptrdiff_t spokenAt = bestLag(deliveredAt16kHz, spoken);
        const double heard = matchAt(deliveredAt16kHz, spoken, spokenAt).correlation;
        RecordProperty("parecCorrelation", std::to_string(heard));
        ASSERT_GE(heard, 0.3) << "parec's capture does not hold the speech";
        const auto reference = scratch / "reference.wav";
        const auto margin = static_cast<std::ptrdiff_t>(rate / 10);
        const auto from = std::max<std::ptrdiff_t>(0, std::llround(static_cast<double>(spokenAt) * ratio) - margin);
        const auto length = std::llround(static_cast<double>(spoken.size()) * ratio) + 2 * margin;
        run({"sox", delivered, reference, "trim", std::to_string(from) + "s", std::to_string(length) + "s"});

        // Coarse: the best whole-sample lag against the untrimmed reference.
        const std::vector<float> whole = at16kHz(reference, 0);
        ASSERT_GT(captured.size(), whole.size() / 2);
        const std::ptrdiff_t coarse = bestLag(captured, whole);
        // Fine: each start of the reference near the coarse one, on a common
        // grid. The recording began at a whole sample of the rate the server
        // gave it; the reference at `subsamples` times the device rate,
        // trimmed by t samples, then resampled, lies on the recording's 16 kHz
        // grid when the reference's start in the recording plus t is a
        // multiple of `period` such samples. PulseAudio gives every stream of
        // a source the same samples. PipeWire resamples each stream of a
        // 44.1 kHz source from its 48 kHz graph (160/147), and its quanta are
        // multiples of 32 frames, so one stream starts a multiple of a fifth
        // of a sample off another: there the reference moves in fifths of a
        // sample, whole samples first.
        const int subsamples = onPipeWire() && rate == 44100 ? 5 : 1;
        const int fineRate = rate * subsamples;
        const std::ptrdiff_t period = fineRate / std::gcd(fineRate, 16000);
        const double fineRatio = fineRate / 16000.0;
        Match finest;
        auto best = static_cast<std::ptrdiff_t>(std::llround(static_cast<double>(coarse) * fineRatio));
        const auto search = [&](std::ptrdiff_t step) {
            const std::ptrdiff_t around = best;
            for (std::ptrdiff_t offset = around - 4 * step; offset <= around + 4 * step; offset += step) {
                const std::ptrdiff_t trimmed = ((-offset) % period + period) % period;
                const std::vector<float> aligned = at16kHz(reference, trimmed, subsamples);
                const auto at =
                    static_cast<std::ptrdiff_t>(std::llround(static_cast<double>(offset + trimmed) / fineRatio));
                const Match match = matchAt(captured, aligned, at);
                if (match.snrDb > finest.snrDb) finest = match, best = offset;
            }
        };
        search(subsamples);
        if (subsamples > 1) search(1);
        RecordProperty("correlation", std::to_string(finest.correlation));
        RecordProperty("snrDb", std::to_string(finest.snrDb));
        RecordProperty("gainFittedSnrDb", std::to_string(finest.gainFittedSnrDb));
        EXPECT_GE(finest.correlation, 0.99);
        EXPECT_GE(finest.snrDb, 40.0);
    }
};

TEST_F(RecorderProcess, SpeechFromA48kHzStereoMicComesBackAsSoxResamplesIt) {
    expectSpeechComesBackAsSoxResamplesIt(speech(48000, 2), 48000, 2, "mic");
}

TEST_F(RecorderProcess, SpeechFromA44kHzMonoMicComesBackAsSoxResamplesIt) {
    // A microphone whose own rate is 44.1 kHz, one channel: a null sink of
    // that format whose monitor is the default source while the test runs.
    const auto pactl = [&](std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "pactl");
        ChildProcess tool(arguments, environment);
        tool.closeStdin();
        EXPECT_EQ(tool.waitExit(10s), 0);
        std::string out = tool.readAllStdout();
        while (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    };
    const std::string defaultSource = pactl({"get-default-source"});
    const std::string module = pactl({"load-module", "module-null-sink", "sink_name=mic44", "rate=44100", "channels=1",
                                      "norewinds=1"});
    ASSERT_FALSE(module.empty());
    pactl({"set-default-source", "mic44.monitor"});
    {
        // Keeps the sink rendering in small periods, as the desktop's keeper does for "mic".
        ChildProcess keeper({"parec", "-d", "mic44.monitor", "--rate=44100", "--channels=1", "--latency-msec=20", "--raw",
                             "/dev/null"},
                            environment);
        std::this_thread::sleep_for(200ms);
        expectSpeechComesBackAsSoxResamplesIt(speech(44100, 1), 44100, 1, "mic44");
    }
    pactl({"set-default-source", defaultSource});
    pactl({"unload-module", module});
}

TEST_F(RecorderProcess, NoSoundServerAnswersMicAndTheProcessCarriesOn) {
    std::erase_if(environment, [](const std::string& entry) { return entry.starts_with("PULSE_SERVER="); });
    environment.push_back("PULSE_SERVER=unix:" + (scratch / "no-such-socket").string());
    auto hark = startHark(environment);
    EXPECT_EQ(command(*hark, 1, "record-start"), json::parse(R"({"type":"reply","id":1,"ok":false,"code":"mic"})"));
    EXPECT_EQ(command(*hark, 2, "record-stop"),
              json::parse(R"({"type":"reply","id":2,"ok":true,"pcm":"","micStartMs":-1})"));
    expectCleanEnd(*hark);
}

TEST_F(RecorderProcess, StopsAndStartsInAnyOrder) {
    auto hark = startHark(environment);
    // A stop without a start.
    EXPECT_EQ(command(*hark, 1, "record-stop"),
              json::parse(R"({"type":"reply","id":1,"ok":true,"pcm":"","micStartMs":-1})"));
    // Two starts in a row: the second throws the first recording away.
    EXPECT_EQ(command(*hark, 2, "record-start")["ok"], true);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(command(*hark, 3, "record-start")["ok"], true);
    std::this_thread::sleep_for(100ms);
    const json first = command(*hark, 4, "record-stop");
    const std::string pcm = decodeBase64(first["pcm"].get<std::string>());
    EXPECT_GT(pcm.size(), 2u * 1000) << "about 100 ms of audio";
    EXPECT_LT(pcm.size(), 2u * 16000 * 3 / 10) << "not the 300 ms of the first recording";
    // Two stops: the second has no audio and the same delay.
    const json second = command(*hark, 5, "record-stop");
    EXPECT_EQ(second["pcm"], "");
    EXPECT_EQ(second["micStartMs"], first["micStartMs"]);
    expectCleanEnd(*hark);
}

TEST_F(RecorderProcess, EndOfInputDuringARecordingExitsZeroWritingNothing) {
    auto hark = startHark(environment);
    EXPECT_EQ(command(*hark, 1, "record-start")["ok"], true);
    std::this_thread::sleep_for(100ms);
    expectCleanEnd(*hark);
}

// A sound server of the test's own, of the kind the desktop runs: PulseAudio
// with a sine-wave microphone, or PipeWire, WirePlumber and pipewire-pulse in
// their stock configuration (whose dummy sink's monitor is the default
// source).
class PrivateSoundServer {
public:
    PrivateSoundServer(const std::filesystem::path& dir, std::vector<std::string> environment, bool pipewire)
        : dir_(dir), pipewire_(pipewire) {
        std::filesystem::create_directories(dir / "runtime");
        std::filesystem::permissions(dir / "runtime", std::filesystem::perms::owner_all);
        std::ofstream(dir / "pulse.pa") << "load-module module-native-protocol-unix auth-anonymous=1 socket=" << socket()
                                         << "\nload-module module-sine-source source_name=sine rate=48000 frequency=440"
                                            "\nset-default-source sine\n";
        std::erase_if(environment, [](const std::string& entry) {
            return entry.starts_with("XDG_RUNTIME_DIR=") || entry.starts_with("HOME=") ||
                   entry.starts_with("XDG_CONFIG_HOME=") || entry.starts_with("XDG_STATE_HOME=") ||
                   entry.starts_with("PULSE_SERVER=");
        });
        environment.push_back("XDG_RUNTIME_DIR=" + (dir / "runtime").string());
        environment.push_back("HOME=" + dir.string());
        environment.push_back("XDG_CONFIG_HOME=" + (dir / "config").string());
        environment.push_back("XDG_STATE_HOME=" + (dir / "state").string());
        environment_ = environment;
    }

    std::string socket() const {
        return pipewire_ ? (dir_ / "runtime" / "pulse" / "native").string() : (dir_ / "native").string();
    }

    void start() {
        std::filesystem::remove(socket());
        if (!pipewire_) {
            servers_.push_back(std::make_unique<ChildProcess>(
                std::vector<std::string>{"pulseaudio", "-n", "-F", (dir_ / "pulse.pa").string(), "--daemonize=no",
                                         "--exit-idle-time=-1", "--use-pid-file=no", "--log-target=stderr"},
                environment_));
            waitFor(socket());
            std::this_thread::sleep_for(100ms);
            return;
        }
        // pipewire-pulse would race a client for this directory.
        std::filesystem::create_directories(dir_ / "runtime" / "pulse");
        std::filesystem::remove(dir_ / "runtime" / "pipewire-0");
        servers_.push_back(std::make_unique<ChildProcess>(std::vector<std::string>{"pipewire"}, environment_));
        waitFor(dir_ / "runtime" / "pipewire-0");
        servers_.push_back(std::make_unique<ChildProcess>(std::vector<std::string>{"wireplumber"}, environment_));
        servers_.push_back(std::make_unique<ChildProcess>(std::vector<std::string>{"pipewire-pulse"}, environment_));
        waitFor(socket());
        // Ready once WirePlumber has picked the default source.
        std::vector<std::string> client = environment_;
        client.push_back("PULSE_SERVER=unix:" + socket());
        for (int attempt = 0; attempt < 100; ++attempt) {
            ChildProcess info({"pactl", "get-default-source"}, client);
            info.closeStdin();
            if (info.waitExit(5s) == 0 && info.readAllStdout().find("monitor") != std::string::npos) break;
            std::this_thread::sleep_for(50ms);
        }
    }

    // SIGKILL, as a crash would.
    void kill() {
        while (!servers_.empty()) servers_.pop_back();
    }
    // To the process that answers on the socket.
    void sendSignal(int signal) { servers_.back()->sendSignal(signal); }

private:
    static void waitFor(const std::filesystem::path& path) {
        for (int i = 0; i < 1000 && !std::filesystem::exists(path); ++i) std::this_thread::sleep_for(10ms);
    }

    std::filesystem::path dir_;
    bool pipewire_;
    std::vector<std::string> environment_;
    std::vector<std::unique_ptr<ChildProcess>> servers_;
};

class RecorderOnPrivateServer : public RecorderProcess {
protected:
    // The same kind of server as the desktop's.
    PrivateSoundServer makeServer() { return PrivateSoundServer(scratch / "sound", environment, onPipeWire()); }

    std::unique_ptr<ChildProcess> startHarkOn(PrivateSoundServer& server) {
        server.start();
        std::erase_if(environment, [](const std::string& entry) { return entry.starts_with("PULSE_SERVER="); });
        environment.push_back("PULSE_SERVER=unix:" + server.socket());
        return startHark(environment);
    }
};

TEST_F(RecorderOnPrivateServer, AServerKilledMidRecordingLeavesWhatWasCapturedAndTheNextStartWorks) {
    PrivateSoundServer server = makeServer();
    auto hark = startHarkOn(server);

    EXPECT_EQ(command(*hark, 1, "record-start")["ok"], true);
    std::this_thread::sleep_for(300ms);
    server.kill();
    std::this_thread::sleep_for(100ms);
    const json cut = command(*hark, 2, "record-stop");
    EXPECT_EQ(cut["ok"], true);
    EXPECT_GT(decodeBase64(cut["pcm"].get<std::string>()).size(), 2u * 1600) << "at least 100 ms of the 300 ms before the crash";
    EXPECT_EQ(command(*hark, 3, "record-start"), json::parse(R"({"type":"reply","id":3,"ok":false,"code":"mic"})"));

    server.start();
    EXPECT_EQ(command(*hark, 4, "record-start")["ok"], true);
    std::this_thread::sleep_for(200ms);
    const json again = command(*hark, 5, "record-stop");
    EXPECT_GT(decodeBase64(again["pcm"].get<std::string>()).size(), 2u * 1600);
    EXPECT_GE(again["micStartMs"].get<std::int64_t>(), 0);
    expectCleanEnd(*hark);
}

TEST_F(RecorderOnPrivateServer, AServerThatNeverAnswersGivesMicAndTheProcessCarriesOn) {
    PrivateSoundServer server = makeServer();
    auto hark = startHarkOn(server);
    server.sendSignal(SIGSTOP);  // accepts connections, answers nothing
    EXPECT_EQ(command(*hark, 1, "record-start"), json::parse(R"({"type":"reply","id":1,"ok":false,"code":"mic"})"));
    server.sendSignal(SIGCONT);
    EXPECT_EQ(command(*hark, 2, "record-start")["ok"], true);
    expectCleanEnd(*hark);
}

}  // namespace
}  // namespace hark
