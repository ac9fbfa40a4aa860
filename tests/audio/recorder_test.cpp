/*
 * Drives a recorder with a fake sound system and a clock the test sets, then checks the calls
 * made, the bytes stored and the time stamp. A start installs a tap that owns a converter; blocks
 * fed through it are converted and stored as 16-bit samples, and the first one converted sets the
 * stamp. A stop removes the tap, drains the converter and hands the samples over, while the stamp
 * stays until the next start. The last test feeds from a second thread during starts and stops.
 */
#include "audio/recorder.h"

#include <cmath>
#include <future>
#include <limits>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/fake_sound.h"

namespace hark {
namespace {

using ::testing::ElementsAre;
using testing::FakeSound;

constexpr float kInfinity = std::numeric_limits<float>::infinity();

// A wall clock the test sets.
struct TestClock {
    double now = 1000.0;
    // The returned function points back at this object and reads now at each call, so a test can
    // move the time after the recorder is built. The clock must stay in place and outlive the
    // recorder.
    std::function<double()> function() {
        return [this] { return now; };
    }
};

struct RecorderHarness {
    FakeSound sound;
    TestClock clock;
    // Held by pointer, so a test can destroy the recorder while the sound lives on. Declared last,
    // it is destroyed first, before the sound and clock it uses.
    std::unique_ptr<Recorder> recorder = std::make_unique<Recorder>(sound, clock.function());

    std::vector<std::string>& calls() { return sound.log.calls; }
};

// Takes ints because values above 0x7F may not fit a char, and builds the string byte by byte
// because one made from a plain literal would end at the first 00.
std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (const int v : values) out += static_cast<char>(v);
    return out;
}

// Each row fits frames * 16000 / rate, truncated, plus 32: 1024 frames at 48000 give 341 + 32 =
// 373. The sum must fit 32 bits too, so at 16000 the largest frame count with an answer is the
// 32-bit maximum less 32.
TEST(Recorder, OutputCapacityRule) {
    struct Case {
        std::uint32_t frames;
        double rate;
        std::optional<std::uint32_t> capacity;
    };
    const std::vector<Case> cases = {
        {1024, 48000.0, 373u},
        {1024, 44100.0, 403u},
        {1024, 16000.0, 1056u},
        {4800, 48000.0, 1632u},
        {0, 48000.0, 32u},
        // Rates far below any device's: the frame count no longer fits 32 bits.
        {1024, 0.001, std::nullopt},
        {std::numeric_limits<std::uint32_t>::max(), 16000.0, std::nullopt},
        {std::numeric_limits<std::uint32_t>::max() - 32, 16000.0, std::numeric_limits<std::uint32_t>::max()},
    };
    for (const Case& c : cases) EXPECT_EQ(outputCapacity(c.frames, c.rate), c.capacity) << c.frames << " at " << c.rate;
}

TEST(Recorder, EncodesByClampScaleTruncate) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Scaling is by 32767, so 0.1 becomes 3276.7 and is cut to 3276, 0x0CCC, stored low byte first
    // as CC 0C. Samples out of range stop at 32767 and -32767, not -32768, and NaN comes out as
    // the positive limit.
    const std::vector<std::pair<float, std::string>> cases = {
        {0.0f, bytes({0x00, 0x00})},      {0.5f, bytes({0xFF, 0x3F})},    {-0.5f, bytes({0x01, 0xC0})},
        {0.1f, bytes({0xCC, 0x0C})},      {0.25f, bytes({0xFF, 0x1F})},   {0.00001f, bytes({0x00, 0x00})},
        {-0.00001f, bytes({0x00, 0x00})}, {1.0f, bytes({0xFF, 0x7F})},    {1.5f, bytes({0xFF, 0x7F})},
        {kInfinity, bytes({0xFF, 0x7F})}, {nan, bytes({0xFF, 0x7F})},     {-1.0f, bytes({0x01, 0x80})},
        {-7.0f, bytes({0x01, 0x80})},     {-kInfinity, bytes({0x01, 0x80})},
    };
    RecorderHarness h;
    h.sound.log.inputFormat = {16000.0, 1};
    // start returns an error or nothing, so false here means that the recording began.
    ASSERT_FALSE(h.recorder->start());
    std::string expected;
    for (const auto& [sample, encoded] : cases) {
        ASSERT_TRUE(h.sound.feed({sample}));
        expected += encoded;
    }
    const CaptureResult result = h.recorder->stop();
    EXPECT_EQ(result.pcm.joined(), expected);
    EXPECT_EQ(pcm16(0.1f), 3276);
    EXPECT_EQ(pcm16(-kInfinity), -32767);
}

// Pins the order of calls: the tap is in place before the engine is prepared and started, and at
// stop it is removed before the engine is stopped.
TEST(Recorder, StartReadsTheInputAndInstallsATapWithAConverterOfItsOwn) {
    RecorderHarness h;
    EXPECT_TRUE(h.calls().empty()) << "construction starts nothing";
    h.sound.log.inputFormat = {44100.0, 1};
    EXPECT_EQ(h.recorder->start(), std::nullopt);
    EXPECT_THAT(h.calls(), ElementsAre("outputFormat 0", "makeConverter", "installTap 0", "prepare", "start"));
    EXPECT_EQ(h.sound.log.tapBufferSize, 1024u);
    EXPECT_EQ(h.sound.log.tapFormat.sampleRate, 44100.0);
    EXPECT_EQ(h.sound.log.convertersAlive, 1);

    h.calls().clear();
    h.recorder->stop();
    EXPECT_THAT(h.calls(), ElementsAre("removeTap 0", "stop"));
    EXPECT_EQ(h.sound.log.convertersAlive, 0) << "the converter goes with the tap";
    h.calls().clear();
    h.recorder->stop();
    EXPECT_TRUE(h.calls().empty()) << "a stop while idle leaves the engine alone";
}

// NaN compares false with any number, so a check for rate <= 0 alone would let it pass. With an
// unusable rate the attempt ends before a converter is asked for, and in no case is a tap
// installed.
TEST(Recorder, NoUsableInputFailsWithTheNoInputError) {
    struct Case {
        double rate;
        bool converter;
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases = {
        {0.0, true, {"outputFormat 0"}},
        {-48000.0, true, {"outputFormat 0"}},
        {std::nan(""), true, {"outputFormat 0"}},
        {48000.0, false, {"outputFormat 0", "makeConverter"}},
    };
    for (const Case& c : cases) {
        RecorderHarness h;
        h.sound.log.inputFormat = {c.rate, 2};
        h.sound.log.converterAvailable = c.converter;
        EXPECT_EQ(h.recorder->start(), (AudioError{"quarn", 1})) << c.rate;
        EXPECT_EQ(h.calls(), c.calls) << c.rate;
        const CaptureResult result = h.recorder->stop();
        EXPECT_EQ(result.pcm.joined(), "");
        EXPECT_EQ(result.micStartMs, -1);
        EXPECT_EQ(h.calls(), c.calls) << "nothing to stop";
    }
}

// The tap goes in before the engine starts, so a failed start has to take it out again, or feed
// would still find it.
TEST(Recorder, EngineFailurePassesItsErrorOnAndRemovesTheTap) {
    RecorderHarness h;
    h.sound.log.startError = AudioError{"pulse", 6};
    EXPECT_EQ(h.recorder->start(), (AudioError{"pulse", 6}));
    EXPECT_THAT(h.calls(), ElementsAre("outputFormat 0", "makeConverter", "installTap 0", "prepare", "start",
                                       "removeTap 0"));
    EXPECT_EQ(h.sound.log.convertersAlive, 0);
    EXPECT_FALSE(h.sound.feed({0.5f, 0.5f}));
    const CaptureResult result = h.recorder->stop();
    EXPECT_EQ(result.pcm.joined(), "");
    EXPECT_EQ(result.micStartMs, -1);
    EXPECT_EQ(h.calls().back(), "removeTap 0") << "not running: stop touches no engine";
}

TEST(Recorder, EachBlockIsHandedOverOnceWithItsOwnOutputBuffer) {
    RecorderHarness h;
    ASSERT_FALSE(h.recorder->start());  // 48 kHz stereo
    ASSERT_TRUE(h.sound.feed(std::vector<float>(2 * 1024, 0.25f)));
    // The converter asks for input twice. The second answer is neither the block again, which
    // would convert it twice, nor endOfStream, which it gets when stop drains it.
    EXPECT_THAT(h.sound.log.lastPulls, ElementsAre(ConverterInputStatus::haveData, ConverterInputStatus::noDataNow));
    ASSERT_TRUE(h.sound.feed(std::vector<float>(2 * 4800, 0.25f)));
    ASSERT_TRUE(h.sound.feed(std::vector<float>(2 * 7, 0.25f)));  // blocks of any size
    EXPECT_THAT(h.sound.log.outputCapacities, ElementsAre(373u, 1632u, 34u));
    // The fake converter gives one frame per input frame, up to the capacity.
    EXPECT_EQ(h.recorder->stop().pcm.size(), 2u * (373 + 1632 + 7));
}

TEST(Recorder, ABlockWhoseCapacityDoesNotFit32BitsIsDropped) {
    RecorderHarness h;
    h.sound.log.inputFormat = {0.001, 1};
    ASSERT_FALSE(h.recorder->start());
    // 1024 * 16000 / 0.001 is 16,384,000,000, past the 32-bit limit. Were this block stamped,
    // micStartMs would be 500.
    h.clock.now = 1500.0;
    ASSERT_TRUE(h.sound.feed(std::vector<float>(1024, 0.5f)));
    EXPECT_TRUE(h.sound.log.outputCapacities.empty()) << "the converter never saw it";
    const CaptureResult result = h.recorder->stop();
    EXPECT_EQ(result.pcm.joined(), "");
    EXPECT_EQ(result.micStartMs, -1) << "a dropped block takes no time stamp";
}

TEST(Recorder, MicStartMsTruncatesAndRepeatsOnASecondStop) {
    RecorderHarness h;
    h.clock.now = 1000.0;
    ASSERT_FALSE(h.recorder->start());
    // The stamp is taken after the block's conversion, not before it.
    h.clock.now = 1050.0;
    // The time jumps during the conversion: a stamp taken before it would give 50, one taken after
    // it gives 87.9, cut to 87.
    h.sound.log.conversion = [&h](const AudioBuffer& block) {
        h.clock.now = 1087.9;
        return std::vector<float>(block.frameLength(), 0.5f);
    };
    ASSERT_TRUE(h.sound.feed(std::vector<float>(2 * 10, 0.5f)));
    h.clock.now = 1200.0;
    ASSERT_TRUE(h.sound.feed(std::vector<float>(2 * 10, 0.5f)));

    const CaptureResult first = h.recorder->stop();
    EXPECT_EQ(first.micStartMs, 87);
    EXPECT_EQ(first.pcm.size(), 2u * 20);
    const CaptureResult second = h.recorder->stop();
    EXPECT_EQ(second.micStartMs, 87);
    EXPECT_EQ(second.pcm.joined(), "") << "samples are empty after every stop";
}

// The stamp belongs to the first block converted, not to the first sample stored: 1012.5 - 1000 is
// cut to 12, where the second block would give 40.
TEST(Recorder, AFirstBlockThatYieldsNothingStillSetsTheTimeStamp) {
    RecorderHarness h;
    ASSERT_FALSE(h.recorder->start());
    h.sound.log.conversion = [](const AudioBuffer&) { return std::vector<float>(); };
    h.clock.now = 1012.5;
    ASSERT_TRUE(h.sound.feed(std::vector<float>(2 * 1024, 0.5f)));
    h.sound.log.conversion = nullptr;
    h.clock.now = 1040.0;
    ASSERT_TRUE(h.sound.feed(std::vector<float>(2 * 4, 0.5f)));
    const CaptureResult result = h.recorder->stop();
    EXPECT_EQ(result.micStartMs, 12);
    EXPECT_EQ(result.pcm.size(), 2u * 4);
}

TEST(Recorder, AClockSetBackGivesANegativeValueUnclamped) {
    RecorderHarness h;
    ASSERT_FALSE(h.recorder->start());
    h.clock.now = 998.2;
    ASSERT_TRUE(h.sound.feed({0.0f, 0.0f}));
    EXPECT_EQ(h.recorder->stop().micStartMs, -1);  // -1.8 truncated toward zero
}

// The restart must leave no trace of the first recording: its 100 samples are gone, its converter
// is released, and its stamp of 30 is back at -1.
TEST(Recorder, StartWhileRunningThrowsTheRecordingAwayAndResets) {
    RecorderHarness h;
    ASSERT_FALSE(h.recorder->start());
    h.clock.now = 1030.0;
    ASSERT_TRUE(h.sound.feed(std::vector<float>(2 * 100, 0.5f)));
    h.calls().clear();
    h.clock.now = 2000.0;
    ASSERT_FALSE(h.recorder->start());
    EXPECT_THAT(h.calls(), ElementsAre("removeTap 0", "stop", "outputFormat 0", "makeConverter", "installTap 0",
                                       "prepare", "start"));
    EXPECT_EQ(h.sound.log.convertersAlive, 1);
    const CaptureResult nothingYet = h.recorder->stop();
    EXPECT_EQ(nothingYet.pcm.joined(), "");
    EXPECT_EQ(nothingYet.micStartMs, -1);
}

TEST(Recorder, NeverStartedStopIsEmpty) {
    RecorderHarness h;
    const CaptureResult result = h.recorder->stop();
    EXPECT_EQ(result.pcm.joined(), "");
    EXPECT_EQ(result.micStartMs, -1);
    EXPECT_TRUE(h.calls().empty());
}

TEST(Recorder, StopDiscardingEndsTheRecordingAndKeepsNothing) {
    RecorderHarness h;
    ASSERT_FALSE(h.recorder->start());
    h.clock.now = 1020.0;
    ASSERT_TRUE(h.sound.feed(std::vector<float>(2 * 100, 0.5f)));
    h.recorder->stopDiscarding();
    EXPECT_EQ(h.calls().back(), "stop");
    const CaptureResult after = h.recorder->stop();
    EXPECT_EQ(after.pcm.joined(), "");
    // Only the samples are dropped; the stamp, 1020 - 1000, is still reported.
    EXPECT_EQ(after.micStartMs, 20);
}

// What the converter still holds at stop (the last tens of milliseconds of
// speech) comes out and is stored after the fed blocks, over several calls
// if need be; a discarded recording and a second stop drain nothing.
TEST(Recorder, StopDrainsTheConverterIntoTheRecording) {
    RecorderHarness h;
    ASSERT_FALSE(h.recorder->start());
    ASSERT_TRUE(h.sound.feed(std::vector<float>(2 * 10, 0.5f)));
    h.sound.log.heldBack = std::vector<float>(5000, 0.25f);
    const CaptureResult result = h.recorder->stop();
    EXPECT_THAT(h.sound.log.lastPulls, ElementsAre(ConverterInputStatus::endOfStream));
    EXPECT_TRUE(h.sound.log.heldBack.empty());
    const std::string pcm = result.pcm.joined();
    ASSERT_EQ(pcm.size(), 2u * (10 + 5000));
    // Byte 18 starts the tenth and last fed sample, 0.5; the next two bytes are the first
    // held-back one, 0.25.
    EXPECT_EQ(pcm.substr(2 * 9, 4), bytes({0xFF, 0x3F, 0xFF, 0x1F})) << "the held-back samples follow the fed ones";
    EXPECT_EQ(h.sound.log.convertersAlive, 0) << "let go once drained";

    // Filled again to show when the converter is left alone: the idle stop stores none of it, and
    // stopDiscarding leaves all 100 samples in place.
    h.sound.log.heldBack = std::vector<float>(100, 0.25f);
    EXPECT_EQ(h.recorder->stop().pcm.size(), 0u);
    ASSERT_FALSE(h.recorder->start());
    h.recorder->stopDiscarding();
    EXPECT_EQ(h.sound.log.heldBack.size(), 100u);
    EXPECT_EQ(h.recorder->stop().pcm.size(), 0u);
}

TEST(Recorder, TheTapHoldsTheRecorderWeakly) {
    RecorderHarness h;
    ASSERT_FALSE(h.recorder->start());
    // This copy keeps the converter alive but not the recorder, so a late call must notice that
    // the recorder is gone and drop the audio.
    const TapBlock kept = h.sound.log.tap;  // as an engine might still hold it
    h.recorder.reset();
    EXPECT_EQ(h.sound.log.convertersAlive, 1) << "the block still holds its converter";
    const std::vector<float> frames(2 * 1024, 0.5f);
    kept(AudioBuffer({48000.0, 2}, frames.data(), 1024));
    EXPECT_TRUE(h.sound.log.outputCapacities.empty()) << "a recorder that is gone converts nothing";
}

// The audio thread feeds blocks while the main thread starts and stops: every
// stored sample arrives whole, and every stop sees only its own recording.
TEST(RecorderConcurrency, BlocksFromTheAudioThreadDuringStartsAndStops) {
    RecorderHarness h;
    h.sound.log.inputFormat = {16000.0, 1};
    std::atomic<bool> done = false;
    std::thread audio([&] {
        // Every sample is the same, so each stored pair of bytes must be FF 3F; a lost byte would
        // shift the pairs to 3F FF.
        const std::vector<float> block(160, 0.5f);
        while (!done) h.sound.feed(block);
    });
    std::size_t stored = 0;
    for (int round = 0; round < 200; ++round) {
        ASSERT_FALSE(h.recorder->start());
        std::this_thread::yield();
        const CaptureResult result = h.recorder->stop();
        ASSERT_EQ(result.pcm.size() % 2, 0u);
        const std::string pcm = result.pcm.joined();
        for (std::size_t i = 0; i < pcm.size(); i += 2) {
            ASSERT_EQ(pcm.substr(i, 2), bytes({0xFF, 0x3F}));
        }
        stored += result.pcm.size() / 2;
    }
    // The audio thread uses h, so it has to end before h is destroyed.
    done = true;
    audio.join();
    EXPECT_EQ(h.recorder->stop().pcm.joined(), "");
    // How much is stored depends on thread timing, so the total is recorded and not asserted.
    RecordProperty("samplesStored", static_cast<int>(stored));
}

}  // namespace
}  // namespace hark
