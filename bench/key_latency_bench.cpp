// Key latency: from a fake physical right Alt press on the X server to the
// {"type":"key","key":"down"} line on hark's stdout. Runs in the current
// desktop (DISPLAY and the rest from the environment, or $HARK_DESKTOP_DIR).
// Usage: key_latency_bench [PRESSES]

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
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
  if (!line) throw std::runtime_error(std::string("no \"") + key + "\" line within 5 s");
  if (!isLine(*line, "key", key)) throw std::runtime_error("expected a \"" + std::string(key) + "\" key line, got: " + *line);
}

double percentile(const std::vector<double>& sorted, double p) {
  auto rank = static_cast<std::size_t>(std::ceil(p * static_cast<double>(sorted.size())));
  return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
}

int run(int presses) {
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

  constexpr int kWarmUp = 10;
  std::vector<double> micros;
  for (int i = 0; i < kWarmUp + presses; ++i) {
    Clock::time_point pressed = Clock::now();
    keyboard.press("RALT");
    expectKeyLine(hark, "down");
    Clock::time_point arrived = Clock::now();
    keyboard.release("RALT");
    expectKeyLine(hark, "up");
    if (i >= kWarmUp) micros.push_back(std::chrono::duration<double, std::micro>(arrived - pressed).count());
  }
  hark.closeStdin();
  hark.waitExit(5s);

  std::sort(micros.begin(), micros.end());
  std::printf("key latency, fake physical right Alt press to its \"key\" line, %d presses on %s:\n", presses,
              target.display.c_str());
  std::printf("  median %.0f us  p90 %.0f us  p99 %.0f us  max %.0f us\n", percentile(micros, 0.5),
              percentile(micros, 0.9), percentile(micros, 0.99), micros.back());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    int presses = argc > 1 ? std::stoi(argv[1]) : 300;
    if (presses < 1) throw std::invalid_argument("PRESSES must be at least 1");
    return run(presses);
  } catch (const std::exception& error) {
    std::cerr << "key_latency_bench: " << error.what() << "\n";
    return 1;
  }
}
