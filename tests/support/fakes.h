#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/application.h"
#include "platform/line_input.h"
#include "platform/main_queue.h"
#include "platform/permissions.h"
#include "platform/standard_output.h"

namespace hark::testing {

// Records every write separately, so tests can see how lines were framed.
class FakeStandardOutput final : public StandardOutput {
public:
    void write(std::string_view bytes) override;
    std::vector<std::string> writes() const;
    std::string text() const;
    std::vector<std::string> lines() const;  // text() split at '\n'

private:
    mutable std::mutex lock_;
    std::vector<std::string> writes_;
};

class FakeLineInput final : public LineInput {
public:
    explicit FakeLineInput(std::vector<std::string> lines) : lines_(lines.begin(), lines.end()) {}
    std::optional<std::string> readLine() override;

private:
    std::deque<std::string> lines_;
};

// A main queue that runs only when the test says so; any thread may submit.
class FakeMainQueue final : public MainQueue {
public:
    void async(Task task) override;
    void after(std::chrono::milliseconds delay, Task task) override;

    // Runs tasks in order, waiting for more, until `done` holds after a task.
    template <typename Predicate>
    void runUntil(Predicate done) {
        while (!done()) runOne();
    }
    std::size_t pending() const;

private:
    void runOne();

    mutable std::mutex lock_;
    std::condition_variable ready_;
    std::deque<Task> tasks_;
};

class FakeEventTap final : public EventTap {
public:
    explicit FakeEventTap(int& enableCalls) : enableCalls_(enableCalls) {}
    void enable() override { ++enableCalls_; }

private:
    int& enableCalls_;
};

struct FakePermissions final : Permissions {
    bool trusted = true;
    bool listenAccess = true;
    std::vector<std::string> calls;

    bool accessibilityTrusted() override;
    bool accessibilityTrustedWithPrompt() override;
    bool preflightListenEventAccess() override;
    void requestListenEventAccess() override;
};

// run() serves the fake main queue until exitProcess is called (or returns at
// once when told to); calls after the first exitProcess are not recorded.
class FakeApplication final : public Application {
public:
    explicit FakeApplication(FakeMainQueue& queue) : queue_(queue) {}

    bool tapCreatable = true;
    bool runReturnsAtOnce = false;
    std::vector<std::string> calls;
    std::optional<int> exitStatus;
    bool tapCreated = false;
    int tapEnableCalls = 0;  // outlives the tap, which start-up owns
    TapCallback callback;

    std::unique_ptr<EventTap> createEventTap(TapCallback callback) override;
    void becomeAccessory() override { calls.push_back("becomeAccessory"); }
    void run() override;
    void setExitWork(ExitWork work) override { exitWork = std::move(work); }
    void exitProcess(int status) override;

    // Set by start-up; exitProcess runs it and serves the queue until done.
    ExitWork exitWork;

private:
    FakeMainQueue& queue_;
};

}  // namespace hark::testing
