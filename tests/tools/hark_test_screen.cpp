// hark-test-screen: what the X screen shows, as a binary PPM file, for the
// demo's screenshots and its look at the pill.
//
//   hark-test-screen [--display NAME] FILE [X Y WIDTH HEIGHT]
//
// Without a rectangle: the whole root window.
#include <X11/Xlib.h>

#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "support/screenshot.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string display;
  if (const char* fromEnvironment = std::getenv("DISPLAY")) display = fromEnvironment;
  if (args.size() >= 2 && args[0] == "--display") {
    display = args[1];
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.size() != 1 && args.size() != 5) {
    std::cerr << "usage: hark-test-screen [--display NAME] FILE [X Y WIDTH HEIGHT]\n";
    return 2;
  }
  Display* connection = XOpenDisplay(display.c_str());
  if (connection == nullptr) {
    std::cerr << "hark-test-screen: cannot open display " << display << "\n";
    return 1;
  }
  int status = 0;
  try {
    const bool whole = args.size() == 1;
    const int screen = DefaultScreen(connection);
    hark::testing::Screenshot shot(connection, whole ? 0 : std::stoi(args[1]), whole ? 0 : std::stoi(args[2]),
                                   whole ? DisplayWidth(connection, screen) : std::stoi(args[3]),
                                   whole ? DisplayHeight(connection, screen) : std::stoi(args[4]));
    shot.savePpm(args[0]);
  } catch (const std::exception& error) {
    std::cerr << "hark-test-screen: " << error.what() << "\n";
    status = 1;
  }
  XCloseDisplay(connection);
  return status;
}
