/*
 * Sends JSON command lines through a command table to a recorder and checks the reply lines, with
 * fakes for the sound system, main queue, memory and output. A start command answers ok or an
 * error code; a stop command answers with the audio as base64 and leaves a job on the main queue
 * that gives memory back. The last test uses an output that feeds audio during each write, to show
 * that replies are written without the recorder's lock held.
 */
#include "audio/recorder_rows.h"

#include <chrono>
#include <future>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/base64_decode.h"
#include "support/fake_sound.h"
#include "text/base64.h"
#include "support/fakes.h"

namespace hark {
namespace {

using nlohmann::json;
using ::testing::ElementsAre;
using testing::decodeBase64;
using testing::FakeMainQueue;
using testing::FakeMemory;
using testing::FakeSound;
using testing::FakeStandardOutput;

struct RowsHarness {
    explicit RowsHarness(StandardOutput& output) : channel(output) {
        // The wake callback writes into the sound's own call log, so its place among the engine
        // calls can be checked.
        addRecorderRows(table, recorder, queue, memory, [this] { sound.log.calls.push_back("wakeAccessibility"); });
    }

    FakeSound sound;
    FakeMainQueue queue;
    FakeMemory memory;
    MessageChannel channel;
    // The clock stands still at 1000, so a recording's first block gets a micStartMs of 0.
    Recorder recorder{sound, [] { return 1000.0; }};
    CommandTable table;
};

TEST(RecorderRows, StartWakesAccessibilityFirstAndAnswersOk) {
    FakeStandardOutput out;
    RowsHarness h(out);
    handle(R"({"id":1,"cmd":"record-start"})", h.table, h.channel);
    EXPECT_EQ(out.lines(), std::vector<std::string>{R"({"id":1,"ok":true,"type":"reply"})"});
    ASSERT_GE(h.sound.log.calls.size(), 2u);
    EXPECT_EQ(h.sound.log.calls[0], "wakeAccessibility");
    EXPECT_EQ(h.sound.log.calls.back(), "start");
}

// An input rate of 0, a missing converter and an engine error all give one identical reply, and
// the negative id comes back unchanged.
TEST(RecorderRows, EveryStartFailureIsTheCodeMicOnly) {
    const std::vector<std::function<void(FakeSound&)>> failures = {
        [](FakeSound& sound) { sound.log.inputFormat.sampleRate = 0; },
        [](FakeSound& sound) { sound.log.converterAvailable = false; },
        [](FakeSound& sound) { sound.log.startError = AudioError{"pulse", 6}; },
    };
    for (const auto& fail : failures) {
        FakeStandardOutput out;
        RowsHarness h(out);
        fail(h.sound);
        handle(R"({"id":-4,"cmd":"record-start"})", h.table, h.channel);
        EXPECT_EQ(out.lines(), std::vector<std::string>{R"({"code":"mic","id":-4,"ok":false,"type":"reply"})"});
    }
}

TEST(RecorderRows, StopWithoutStartAnswersEmptyPcmAndMinusOne) {
    FakeStandardOutput out;
    RowsHarness h(out);
    handle(R"({"id":2,"cmd":"record-stop"})", h.table, h.channel);
    EXPECT_EQ(out.lines(), std::vector<std::string>{R"({"id":2,"micStartMs":-1,"ok":true,"pcm":"","type":"reply"})"});
}

TEST(RecorderRows, StopAnswersTheAudioAsBase64ThenGivesTheMemoryBack) {
    FakeStandardOutput out;
    RowsHarness h(out);
    h.sound.log.inputFormat = {16000.0, 1};
    handle(R"({"id":1,"cmd":"record-start"})", h.table, h.channel);
    // 1.0 and -1.0 encode as FF 7F and 01 80: base64 with slashes in it.
    std::vector<float> samples;
    // Three samples make the six bytes FF 7F 01 80 FF 3F, whose base64 is /38BgP8/, so each group
    // of eight characters has a slash to escape at both ends.
    for (int i = 0; i < 300; ++i) samples.push_back(i % 3 == 0 ? 1.0f : (i % 3 == 1 ? -1.0f : 0.5f));
    ASSERT_TRUE(h.sound.feed(samples));
    handle(R"({"id":2,"cmd":"record-stop"})", h.table, h.channel);

    const std::vector<std::string> lines = out.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[1].find("\\/"), std::string::npos);
    const json reply = json::parse(lines[1]);
    EXPECT_EQ(reply.size(), 5u);
    EXPECT_EQ(reply["micStartMs"], 0);
    const std::string pcm = decodeBase64(reply["pcm"].get<std::string>());
    ASSERT_EQ(pcm.size(), 600u);
    EXPECT_EQ(pcm.substr(0, 6), std::string("\xFF\x7F\x01\x80\xFF\x3F", 6));

    EXPECT_EQ(h.memory.returns, 0) << "not before the reply is out";
    ASSERT_EQ(h.queue.pending(), 1u);
    // The stop command only queued the job; the count moves from 0 to 1 when the queue is run
    // here.
    h.queue.runUntil([&] { return h.queue.pending() == 0; });
    EXPECT_EQ(h.memory.returns, 1);
}

// An output that, while the reply's bytes are being written, lets the audio
// thread store a block: the recorder's lock is free whenever outLock is held.
class OutputThatFeedsWhileWriting final : public StandardOutput {
public:
    explicit OutputThatFeedsWhileWriting(FakeSound& sound) : sound_(sound) {}
    void write(std::string_view bytes) override {
        text += bytes;
        // The feed runs on another thread and write waits for it, so a recorder lock held by the
        // writer would block both. The future of std::async waits for its task when destroyed, so
        // returning with a failure would hang too.
        auto fed = std::async(std::launch::async, [this] { return sound_.feed(std::vector<float>(16, 0.25f)); });
        // A deadlock would leave this waiting: the bound only turns it into a failure.
        if (fed.wait_for(std::chrono::seconds(20)) != std::future_status::ready) std::abort();
        feeds.push_back(fed.get());
    }
    std::string text;
    // One entry per write; false means that no tap was installed to take the block.
    std::vector<bool> feeds;

private:
    FakeSound& sound_;
};

TEST(RecorderConcurrency, TheRecorderLockIsFreeWhileARecordingReplyIsWritten) {
    FakeSound sound;
    sound.log.inputFormat = {16000.0, 1};
    OutputThatFeedsWhileWriting output(sound);
    MessageChannel channel(output);
    FakeMainQueue queue;
    FakeMemory memory;
    Recorder recorder(sound, [] { return 1000.0; });
    CommandTable table;
    addRecorderRows(table, recorder, queue, memory, nullptr);

    handle(R"({"id":1,"cmd":"record-start"})", table, channel);
    // This block and the two fed during the first reply are thrown away by the second start.
    ASSERT_TRUE(sound.feed(std::vector<float>(16, 0.5f)));
    // A second start while recording: its replies are written while a tap is installed.
    handle(R"({"id":2,"cmd":"record-start"})", table, channel);
    handle(R"({"id":3,"cmd":"record-stop"})", table, channel);
    // Two writes for each "record-start" reply; the "record-stop" reply is its
    // head, its audio and its tail.
    EXPECT_THAT(output.feeds, ElementsAre(true, true, true, true, false, false, false));
    // Replies hold no nested objects, so the last brace opens the stop reply.
    const json stop = json::parse(output.text.substr(output.text.rfind("{")));
    EXPECT_EQ(stop["id"], 3);
    // Two blocks of 16 samples are 64 bytes, and (64 + 2) / 3 * 4 gives 88 characters.
    EXPECT_EQ(stop["pcm"].get<std::string>().size(), base64Length(2 * 32)) << "the two blocks fed during replies";
}

}  // namespace
}  // namespace hark
