// hark-test-keys: presses and releases keys on the X server's own keyboard
// device, as a person at a physical keyboard would (keys synthesised on the
// XTEST device are ignored by hark's key watch). For the demo, the soak bench
// and tests that drive hark from a script.
//
//   hark-test-keys [--display NAME] [--times] STEP...
//   STEP: press KEY | release KEY | tap KEY | sleep MS
//
// KEY is an XKB key name (RALT, RWIN, LFSH, AC01 for 'a' in us). A key
// pressed stays held after the tool exits, until a later "release". With
// --times, prints for each step the CLOCK_MONOTONIC time in nanoseconds at
// which the X server had processed it (Node's process.hrtime.bigint() reads
// the same clock), one line "STEP KEY NS".
#include <time.h>

#include <chrono>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/fake_keyboard.h"

namespace {

int usage() {
  std::cerr << "usage: hark-test-keys [--display NAME] [--times] STEP...\n"
               "  STEP: press KEY | release KEY | tap KEY | sleep MS (KEY an XKB key name: RALT, AC01)\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  std::string display;
  if (const char* fromEnvironment = std::getenv("DISPLAY")) display = fromEnvironment;
  if (args.size() >= 2 && args[0] == "--display") {
    display = args[1];
    args.erase(args.begin(), args.begin() + 2);
  }
  const bool times = !args.empty() && args[0] == "--times";
  if (times) args.erase(args.begin());
  if (args.empty() || args.size() % 2 != 0) return usage();
  for (std::size_t i = 0; i < args.size(); i += 2) {
    const std::string_view verb = args[i];
    if (verb != "press" && verb != "release" && verb != "tap" && verb != "sleep") return usage();
  }
  try {
    hark::testing::FakeKeyboard keyboard(display);
    for (std::size_t i = 0; i < args.size(); i += 2) {
      const std::string_view verb = args[i];
      const std::string_view operand = args[i + 1];
      if (verb == "press") {
        keyboard.press(operand);
      } else if (verb == "release") {
        keyboard.release(operand);
      } else if (verb == "tap") {
        keyboard.tap(operand);
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(std::string(operand))));
      }
      if (times) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        std::cout << verb << " " << operand << " " << (now.tv_sec * 1000000000LL + now.tv_nsec) << std::endl;
      }
    }
    keyboard.leaveHeld();
  } catch (const std::exception& error) {
    std::cerr << "hark-test-keys: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
