/*
 * Keeps standard output, line input, the main queue, permissions and the application in memory,
 * where tests can script and inspect them. Output and queue lock their data because several
 * threads may use them. The application has no loop of its own: run and exitProcess both serve the
 * fake queue on the calling thread until their condition holds.
 */
#include "support/fakes.h"

#include <sstream>

namespace hark::testing {

void FakeStandardOutput::write(std::string_view bytes) {
    std::lock_guard<std::mutex> hold(lock_);
    writes_.emplace_back(bytes);
}

std::vector<std::string> FakeStandardOutput::writes() const {
    std::lock_guard<std::mutex> hold(lock_);
    return writes_;
}

std::string FakeStandardOutput::text() const {
    std::string all;
    // Works on the copy that writes() took under the lock, so writers are not held up while the
    // pieces are joined.
    for (const std::string& piece : writes()) all += piece;
    return all;
}

std::vector<std::string> FakeStandardOutput::lines() const {
    std::vector<std::string> result;
    std::istringstream stream(text());
    // A final newline adds no empty line: "a\nb\n" gives two lines, and so does "a\nb".
    for (std::string line; std::getline(stream, line);) result.push_back(line);
    return result;
}

std::optional<std::string> FakeLineInput::readLine() {
    if (lines_.empty()) return std::nullopt;
    std::string line = std::move(lines_.front());
    lines_.pop_front();
    return line;
}

void FakeMainQueue::async(Task task) {
    // Notified under the lock: the last task may end the test, and with it
    // this queue, as soon as the lock is released.
    std::lock_guard<std::mutex> hold(lock_);
    tasks_.push_back(std::move(task));
    ready_.notify_one();
}

// The delay is ignored; tasks run in the order they were submitted.
void FakeMainQueue::after(std::chrono::milliseconds, Task task) { async(std::move(task)); }

std::size_t FakeMainQueue::pending() const {
    std::lock_guard<std::mutex> hold(lock_);
    return tasks_.size();
}

void FakeMainQueue::runOne() {
    Task task;
    {
        std::unique_lock<std::mutex> hold(lock_);
        // Waits without a time limit, so an empty queue needs another thread to submit something.
        ready_.wait(hold, [this] { return !tasks_.empty(); });
        task = std::move(tasks_.front());
        tasks_.pop_front();
    }
    // Run with the lock released, so that a task can submit further tasks.
    task();
}

bool FakePermissions::accessibilityTrusted() {
    calls.push_back("accessibilityTrusted");
    return trusted;
}

bool FakePermissions::accessibilityTrustedWithPrompt() {
    calls.push_back("accessibilityTrustedWithPrompt");
    return trusted;
}

bool FakePermissions::preflightListenEventAccess() {
    calls.push_back("preflightListenEventAccess");
    return listenAccess;
}

void FakePermissions::requestListenEventAccess() { calls.push_back("requestListenEventAccess"); }

std::unique_ptr<EventTap> FakeApplication::createEventTap(TapCallback tapCallback) {
    calls.push_back("createEventTap");
    if (!tapCreatable) return nullptr;
    callback = std::move(tapCallback);
    tapCreated = true;
    return std::make_unique<FakeEventTap>(tapEnableCalls);
}

void FakeApplication::run() {
    calls.push_back("run");
    if (runReturnsAtOnce) return;
    queue_.runUntil([this] { return exitStatus.has_value(); });
}

void FakeApplication::exitProcess(int status) {
    // A real exit ends everything: what start-up does after it is not seen.
    if (exitStatus) return;
    calls.push_back("exit " + std::to_string(status));
    if (exitWork) {
        bool done = false;
        exitWork([&done] { done = true; });
        queue_.runUntil([&done] { return done; });
    }
    // Set only after the exit work has reported done, so run keeps serving until then. Waiting
    // above also keeps the local flag alive for the work's callback.
    exitStatus = status;
}

}  // namespace hark::testing
