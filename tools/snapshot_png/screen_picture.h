// The picture a Spectrum screen shows: 6912 display bytes (bitmap in the Spectrum's row order,
// then attributes) turned into 256 x 192 RGBA pixels, with the palette the map renderer uses
// (0xC0 for normal and 0xFF for bright intensities). FLASH cells are shown in their unflashed
// phase; the border is not part of the picture.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

inline constexpr int kScreenWidth = 256;
inline constexpr int kScreenHeight = 192;
inline constexpr size_t kScreenBytes = 6912;

// rgba receives kScreenWidth * kScreenHeight * 4 bytes, top row first.
std::vector<uint8_t> ScreenPicture(std::span<const uint8_t, kScreenBytes> screen);
