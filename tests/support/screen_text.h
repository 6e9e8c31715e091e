// Reads text back off a Spectrum screen by matching 8x8 cells against a font in the same memory.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "machine/screen.h"

// The eight pixel lines from pixel row `top` (0 to 184) of the display file at 0x4000 of `memory`,
// 32 cells of them, matched against the font at `font` of `glyphs` characters from the space on
// (character c at font + (c - 32) * 8); '?' where nothing matches.
inline std::string ScreenTextAt(const std::vector<uint8_t>& memory, int top, uint16_t font, int glyphs = 64) {
  std::string text;
  for (int column = 0; column < kScreenColumns; ++column) {
    uint8_t cell[8];
    for (int line = 0; line < 8; ++line) cell[line] = memory[BitmapAddress(column * 8, top + line)];
    char found = '?';
    for (int code = 32; code < 32 + glyphs; ++code) {
      if (std::memcmp(cell, &memory[font + (code - 32) * 8], 8) == 0) {
        found = static_cast<char>(code);
        break;
      }
    }
    text += found;
  }
  return text;
}

// Character row `row` (0 to 23), as ScreenTextAt.
inline std::string ScreenText(const std::vector<uint8_t>& memory, int row, uint16_t font, int glyphs = 64) {
  return ScreenTextAt(memory, row * 8, font, glyphs);
}
