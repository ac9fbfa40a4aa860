#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace hark::testing {

struct Rgb {
  int red = 0;
  int green = 0;
  int blue = 0;
};

// What the screen shows in a rectangle of the root window (device pixels),
// read with XGetImage.
class Screenshot {
 public:
  // Throws std::runtime_error if the area cannot be read.
  Screenshot(Display* display, int x, int y, int width, int height);

  // A pixel by root coordinates inside the captured area.
  Rgb at(int x, int y) const;
  // Writes a PPM image, to look at when a test fails.
  void savePpm(const std::string& path) const;

  int x() const { return x_; }
  int y() const { return y_; }
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  int x_, y_, width_, height_;
  std::vector<Rgb> pixels_;
};

}  // namespace hark::testing
