#include "host/input_reader.h"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "support/fake_sound.h"
#include "support/fakes.h"

namespace hark {
namespace {

using testing::FakeMainQueue;
using testing::FakeMemory;

// Lines from a list, counting how many the reader has taken.
class CountingInput final : public LineInput {
public:
    explicit CountingInput(std::vector<std::string> lines) : lines_(std::move(lines)) {}
    std::optional<std::string> readLine() override {
        const std::size_t next = taken_;
        if (next == lines_.size()) return std::nullopt;
        ++taken_;
        return lines_[next];
    }
    std::size_t taken() const { return taken_; }

private:
    std::vector<std::string> lines_;
    std::atomic<std::size_t> taken_{0};
};

// Runs under ThreadSanitizer too: commands cross from the reader thread to
// the main queue.
TEST(InputReaderConcurrency, MainQueueGetsDecodedCommandsOnlyInOrder) {
    CountingInput input({R"({"id":1,"cmd":"a","text":"x"})", "not json", "", R"({"id":"2","cmd":"b"})",
                         R"({"id":3,"cmd":"c"})"});
    FakeMainQueue queue;
    FakeMemory memory;
    std::vector<Command> commands;
    bool ended = false;
    startInputReader(
        input, queue, memory, [&](const Command& command) { commands.push_back(command); }, [&] { ended = true; });
    std::size_t tasks = 0;
    queue.runUntil([&] { return ++tasks, ended; });
    // Malformed lines never reach the main thread: it gets two commands and the end.
    EXPECT_EQ(tasks - 1, 3u);
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0].id, 1);
    EXPECT_EQ(commands[0].cmd, "a");
    EXPECT_EQ(std::get<std::string>(commands[0].arguments.at("text")), "x");
    EXPECT_EQ(commands[1].id, 3);
}

// The reader stops reading while the limit of commands waits unhandled, and
// goes on as the main thread catches up.
TEST(InputReaderConcurrency, StopsReadingWhileTheBacklogIsFull) {
    constexpr std::size_t kLines = 1000, kLimit = 10;
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < kLines; ++i) lines.push_back(R"({"id":)" + std::to_string(i) + R"(,"cmd":"x"})");
    CountingInput input(lines);
    FakeMainQueue queue;
    FakeMemory memory;
    std::vector<std::int64_t> ids;
    bool ended = false;
    startInputReader(
        input, queue, memory, [&](const Command& command) { ids.push_back(command.id); }, [&] { ended = true; },
        InputLimits{std::size_t{1} << 20, kLimit});

    while (queue.pending() < kLimit) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // room to run ahead, if it would
    EXPECT_EQ(input.taken(), kLimit);
    EXPECT_EQ(queue.pending(), kLimit);

    queue.runUntil([&] { return ended; });
    ASSERT_EQ(ids.size(), kLines);
    for (std::size_t i = 0; i < kLines; ++i) ASSERT_EQ(ids[i], static_cast<std::int64_t>(i));
}

TEST(InputReaderConcurrency, StopsReadingWhileTheBacklogHoldsTooManyBytes) {
    const std::string big = R"({"id":1,"cmd":"x","text":")" + std::string(1000, 'a') + "\"}";
    CountingInput input(std::vector<std::string>(50, big));
    FakeMainQueue queue;
    FakeMemory memory;
    int handled = 0;
    bool ended = false;
    startInputReader(
        input, queue, memory, [&](const Command&) { ++handled; }, [&] { ended = true; }, InputLimits{2500, 10'000});

    while (queue.pending() < 3) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(input.taken(), 3u);  // 3 x 1028 bytes reach the limit of 2500

    queue.runUntil([&] { return ended; });
    EXPECT_EQ(handled, 50);
}

// A command of 1 MB or more gives its memory back once it has been handled;
// small ones leave the heap alone.
TEST(InputReaderConcurrency, LargeCommandsGiveTheirMemoryBack) {
    const std::string big = R"({"id":2,"cmd":"x","text":")" + std::string(std::size_t{1} << 20, 'a') + "\"}";
    CountingInput input({R"({"id":1,"cmd":"x"})", big, R"({"id":3,"cmd":"x"})"});
    FakeMainQueue queue;
    FakeMemory memory;
    std::vector<int> returnsAfter;
    bool ended = false;
    startInputReader(
        input, queue, memory, [&](const Command&) { returnsAfter.push_back(memory.returns); }, [&] { ended = true; });
    queue.runUntil([&] { return ended; });
    EXPECT_EQ(returnsAfter, (std::vector<int>{0, 0, 1}));
    EXPECT_EQ(memory.returns, 1);
}

}  // namespace
}  // namespace hark
