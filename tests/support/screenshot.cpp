/*
 * Copies a rectangle of the root window into 8-bit RGB values, row by row from the top left. at()
 * and savePpm() rely on that order, and the copy needs no display once it is made.
 */
#include "support/screenshot.h"

#include <X11/Xutil.h>

#include <fstream>
#include <stdexcept>

#include "support/x_error_trap.h"

namespace hark::testing {

namespace {

int channel(unsigned long pixel, unsigned long mask) {
  // An empty mask has no set bit, and the search below would not end.
  if (mask == 0) return 0;
  int shift = 0;
  while (((mask >> shift) & 1) == 0) ++shift;
  const unsigned long max = mask >> shift;
  // Scales the channel to 0..255: with the mask 0xf800 the pixel 0x8000 gives 16 of 31, so 16 *
  // 255 / 31 = 131.
  return int(((pixel & mask) >> shift) * 255 / max);
}

}  // namespace

Screenshot::Screenshot(Display* display, int x, int y, int width, int height)
    : x_(x), y_(y), width_(width), height_(height) {
  XErrorTrap trap(display);
  XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, unsigned(width), unsigned(height),
                            AllPlanes, ZPixmap);
  trap.check("XGetImage");
  if (image == nullptr) throw std::runtime_error("XGetImage gave no image");
  pixels_.reserve(std::size_t(width) * std::size_t(height));
  for (int row = 0; row < height; ++row) {
    for (int column = 0; column < width; ++column) {
      // XGetPixel counts from the image's own corner, not from the root's.
      const unsigned long pixel = XGetPixel(image, column, row);
      pixels_.push_back({channel(pixel, image->red_mask), channel(pixel, image->green_mask),
                         channel(pixel, image->blue_mask)});
    }
  }
  XDestroyImage(image);
}

Rgb Screenshot::at(int x, int y) const {
  if (x < x_ || y < y_ || x >= x_ + width_ || y >= y_ + height_) {
    throw std::out_of_range("pixel outside the screenshot");
  }
  // In a picture 50 wide taken at (100, 200), the pixel (103, 202) has index 2 * 50 + 3 = 103.
  return pixels_[std::size_t(y - y_) * std::size_t(width_) + std::size_t(x - x_)];
}

void Screenshot::savePpm(const std::string& path) const {
  std::ofstream file(path, std::ios::binary);
  // Binary PPM: a text header with 255 as the highest value, then three bytes a pixel.
  file << "P6\n" << width_ << " " << height_ << "\n255\n";
  for (const Rgb& pixel : pixels_) {
    file.put(char(pixel.red)).put(char(pixel.green)).put(char(pixel.blue));
  }
}

}  // namespace hark::testing
