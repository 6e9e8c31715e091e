// Spectrum display bytes to RGBA pixels.
#include "screen_picture.h"

std::vector<uint8_t> ScreenPicture(std::span<const uint8_t, kScreenBytes> screen) {
  std::vector<uint8_t> rgba(static_cast<size_t>(kScreenWidth) * kScreenHeight * 4);
  for (int y = 0; y < kScreenHeight; ++y) {
    const size_t row = static_cast<size_t>(((y & 0xC0) << 5) | ((y & 7) << 8) | ((y & 0x38) << 2));
    for (int x = 0; x < kScreenWidth; ++x) {
      const uint8_t bits = screen[row + x / 8];
      const uint8_t attribute = screen[6144 + (y / 8) * 32 + x / 8];
      const bool ink = (bits & (0x80 >> (x & 7))) != 0;
      const uint8_t colour = ink ? (attribute & 7) : ((attribute >> 3) & 7);
      const uint8_t level = (attribute & 0x40) ? 0xFF : 0xC0;
      uint8_t* pixel = &rgba[(static_cast<size_t>(y) * kScreenWidth + x) * 4];
      pixel[0] = (colour & 2) ? level : 0;  // colour bits: green, red, blue
      pixel[1] = (colour & 4) ? level : 0;
      pixel[2] = (colour & 1) ? level : 0;
      pixel[3] = 0xFF;
    }
  }
  return rgba;
}
