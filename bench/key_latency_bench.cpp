// Key latency: from a fake physical right Alt press on the X server to the
// {"type":"key","key":"down"} line on hark's stdout. Runs in the current
// desktop (DISPLAY and the rest from the environment, or $HARK_DESKTOP_DIR).
// Usage: key_latency_bench [PRESSES] [BIG_LINE_MB]
// With BIG_LINE_MB, a second writer keeps hark's standard input busy with
// command lines of that many megabytes while the keys are pressed, so the
// figures show whether key events wait behind the decoding of big lines.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <atomic>
#include <exception>
#include <thread>

#include <fcntl.h>
#include <unistd.h>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/desktop_env.h"
#include "support/fake_keyboard.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using hark::testing::ChildProcess;
using Clock = std::chrono::steady_clock;

struct Target {
  std::string display;
  std::vector<std::string> environment;
};

Target currentDesktop() {
  if (auto desktop = hark::testing::currentDesktop()) {
    return {desktop->display(), hark::testing::childEnvironment(*desktop)};
  }
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') {
    throw std::runtime_error("no DISPLAY: run it through scripts/with-desktop");
  }
  Target target{display, {}};
  for (char** entry = environ; *entry != nullptr; ++entry) target.environment.emplace_back(*entry);
  return target;
}

bool isLine(const std::string& line, const char* type, const char* key = nullptr) {
  auto message = nlohmann::json::parse(line, nullptr, false);
  return message.is_object() && message.value("type", "") == type &&
         (key == nullptr || message.value("key", "") == key);
}

void expectKeyLine(ChildProcess& hark, const char* key) {
  auto line = hark.readLine(5s);
  while (line && isLine(*line, "reply")) line = hark.readLine(5s);  // answers to the big lines
  if (!line) throw std::runtime_error(std::string("no \"") + key + "\" line within 5 s");
  if (!isLine(*line, "key", key)) throw std::runtime_error("expected a \"" + std::string(key) + "\" key line, got: " + *line);
}

double percentile(const std::vector<double>& sorted, double p) {
  auto rank = static_cast<std::size_t>(std::ceil(p * static_cast<double>(sorted.size())));
  return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
}

// Writes big command lines to the child's standard input until stopped,
// through its own descriptor of the pipe, so the bench's thread keeps
// ChildProcess to itself.
class BigLineFlood {
 public:
  BigLineFlood(pid_t child, std::size_t megabytes) {
    fd_ = ::open(("/proc/" + std::to_string(child) + "/fd/0").c_str(), O_WRONLY);
    if (fd_ < 0) throw std::runtime_error("cannot open the child's standard input");
    line_ = R"({"id":1,"cmd":"flood","text":")" + std::string(megabytes << 20, 'a') + "\"}\n";
    writer_ = std::thread([this] {
      while (!stop_) {
        for (std::size_t done = 0; done < line_.size() && !stop_;) {
          const ssize_t n = ::write(fd_, line_.data() + done, line_.size() - done);
          if (n <= 0) return;
          done += static_cast<std::size_t>(n);
        }
        ++lines_;
      }
    });
  }
  ~BigLineFlood() { stop(); }
  void stop() {
    if (stop_.exchange(true)) return;
    writer_.join();  // a write blocked on a full pipe ends as hark reads on
    ::close(fd_);
  }
  int lines() const { return lines_; }

 private:
  int fd_ = -1;
  std::string line_;
  std::atomic<bool> stop_{false};
  std::atomic<int> lines_{0};
  std::thread writer_;
};

int run(int presses, std::size_t bigLineMegabytes) {
  Target target = currentDesktop();
  ChildProcess hark({HARK_BINARY, "--quiet"}, target.environment);
  auto ready = hark.readLine(20s);
  if (!ready || !isLine(*ready, "ready")) {
    hark.closeStdin();
    hark.waitExit(2s);
    throw std::runtime_error("hark did not say ready; first line: " + ready.value_or("(none)") +
                             "; stderr: " + hark.readAllStderr());
  }
  hark::testing::FakeKeyboard keyboard(target.display);
  std::unique_ptr<BigLineFlood> flood;
  if (bigLineMegabytes > 0) flood = std::make_unique<BigLineFlood>(hark.pid(), bigLineMegabytes);

  constexpr int kWarmUp = 10;
  std::vector<double> micros;
  // Under a flood, keys are pressed until three big lines have gone in, so
  // the presses span their decoding.
  for (int i = 0; i < kWarmUp + presses || (flood && flood->lines() < 3); ++i) {
    Clock::time_point pressed = Clock::now();
    keyboard.press("RALT");
    expectKeyLine(hark, "down");
    Clock::time_point arrived = Clock::now();
    keyboard.release("RALT");
    expectKeyLine(hark, "up");
    if (i >= kWarmUp) micros.push_back(std::chrono::duration<double, std::micro>(arrived - pressed).count());
  }
  int bigLines = 0;
  if (flood) {
    flood->stop();
    bigLines = flood->lines();
  }
  hark.closeStdin();
  hark.waitExit(60s);

  std::sort(micros.begin(), micros.end());
  std::printf("key latency, fake physical right Alt press to its \"key\" line, %zu presses on %s:\n", micros.size(),
              target.display.c_str());
  if (flood) std::printf("  while %d command lines of %zu MB were written to stdin\n", bigLines, bigLineMegabytes);
  std::printf("  median %.0f us  p90 %.0f us  p99 %.0f us  max %.0f us\n", percentile(micros, 0.5),
              percentile(micros, 0.9), percentile(micros, 0.99), micros.back());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    int presses = argc > 1 ? std::stoi(argv[1]) : 300;
    if (presses < 1) throw std::invalid_argument("PRESSES must be at least 1");
    const std::size_t bigLineMegabytes = argc > 2 ? std::stoul(argv[2]) : 0;
    return run(presses, bigLineMegabytes);
  } catch (const std::exception& error) {
    std::cerr << "key_latency_bench: " << error.what() << "\n";
    return 1;
  }
}
