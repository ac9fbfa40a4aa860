#include "host/input_reader.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>


namespace hark {

namespace {

// After a command this large has been handled, it is freed off the main
// thread and its memory goes back to the system rather than staying in the
// heap.
constexpr std::size_t kLargeLine = std::size_t{1} << 20;

// What the reader has submitted and the main thread not yet handled, and
// what handles it. Shared by the detached reader and its tasks, so it lives
// as long as either.
class Backlog {
public:
    Backlog(InputLimits limits, std::function<void(const Command&)> onCommand)
        : onCommand(std::move(onCommand)), limits_(limits) {}

    const std::function<void(const Command&)> onCommand;

    void waitForRoom() {
        std::unique_lock<std::mutex> hold(lock_);
        room_.wait(hold, [this] { return bytes_ < limits_.bytes && commands_ < limits_.commands; });
    }
    void add(std::size_t bytes) {
        std::lock_guard<std::mutex> hold(lock_);
        bytes_ += bytes;
        ++commands_;
    }
    void remove(std::size_t bytes) {
        std::lock_guard<std::mutex> hold(lock_);
        bytes_ -= bytes;
        --commands_;
        room_.notify_one();
    }

private:
    const InputLimits limits_;
    std::mutex lock_;
    std::condition_variable room_;
    std::size_t bytes_ = 0;
    std::size_t commands_ = 0;
};

}  // namespace

void startInputReader(LineInput& input, MainQueue& mainQueue, Memory& memory,
                      std::function<void(const Command&)> onCommand, std::function<void()> onEnd,
                      InputLimits limits) {
    auto backlog = std::make_shared<Backlog>(limits, std::move(onCommand));
    std::thread([&input, &mainQueue, &memory, backlog, onEnd = std::move(onEnd)] {
        for (;;) {
            backlog->waitForRoom();
            std::optional<std::string> line = input.readLine();
            if (!line) break;
            const std::size_t size = line->size();
            std::optional<Command> command = decodeCommand(*line);
            line.reset();
            if (!command) continue;  // malformed: no reply
            backlog->add(size);
            mainQueue.async([&memory, backlog, command = std::move(command), size]() mutable {
                auto handled = std::make_shared<const Command>(std::move(*command));
                command.reset();
                backlog->onCommand(*handled);
                backlog->remove(size);
                // A large command is freed, and the heap trimmed, off this thread.
                if (size >= kLargeLine) memory.release(std::move(handled));
            });
        }
        mainQueue.async(onEnd);
    }).detach();
}

}  // namespace hark
