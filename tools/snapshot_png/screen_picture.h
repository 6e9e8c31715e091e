// The picture a Spectrum screen shows: its display bytes turned into kScreenWidth x kScreenHeight
// RGBA pixels by the pixel and palette rules of machine/screen.h, which the map picture draws by
// too. FLASH cells are shown in their unflashed phase; the border is not part of the picture.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "machine/screen.h"

// rgba receives kScreenWidth * kScreenHeight * 4 bytes, top row first.
std::vector<uint8_t> ScreenPicture(std::span<const uint8_t, kScreenBytes> screen);
