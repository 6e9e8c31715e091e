// Spectrum display bytes to RGBA pixels.
#include "screen_picture.h"

// Walks the pixels row by row, taking each colour from the shared screen rules with the flash
// argument fixed at false, and stores it as four bytes with full alpha.
std::vector<uint8_t> ScreenPicture(std::span<const uint8_t, kScreenBytes> screen) {
  std::vector<uint8_t> rgba(static_cast<size_t>(kScreenWidth) * kScreenHeight * 4);
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      const Rgb colour = PaletteColour(ScreenPixel(screen, x, y, false));
      uint8_t* pixel = &rgba[(static_cast<size_t>(y) * kScreenWidth + x) * 4];
      pixel[0] = colour.r;
      pixel[1] = colour.g;
      pixel[2] = colour.b;
      pixel[3] = 0xFF;
    }
  }
  return rgba;
}
