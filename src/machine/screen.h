// The ZX Spectrum screen: the display file's sizes and layout, the rule from a pixel to its bitmap
// byte and attribute, and the 16-colour palette. Everything that reads a Spectrum screen (the mask
// fill, the map picture, the renderer's palette, the tools and tests) reads it through here; the
// fragment shader (data/shaders/Spectrum_PS.glsl) keeps its own copy of these rules.
//
// The display file is 6912 bytes at 0x4000: a 6144-byte bitmap, one bit per pixel (bit 7 the
// leftmost pixel of its byte), then 768 attribute bytes, one per 8 x 8 character cell, row by
// row. The bitmap's rows are interleaved: pixel row y = 64 * third + 8 * character row + pixel
// line is byte row 64 * third + 8 * pixel line + character row. An attribute holds the ink
// colour in bits 0 to 2, the paper colour in bits 3 to 5, BRIGHT in bit 6 and FLASH in bit 7.
#pragma once

#include <concepts>
#include <cstdint>
#include <span>

inline constexpr int32_t kScreenWidth = 256;  // pixels
inline constexpr int32_t kScreenHeight = 192;
inline constexpr int32_t kScreenColumns = 32;  // character cells
inline constexpr int32_t kScreenRows = 24;
inline constexpr int32_t kBitmapBytes = 6144;
inline constexpr int32_t kAttributeBytes = 768;
inline constexpr int32_t kScreenBytes = kBitmapBytes + kAttributeBytes;  // 6912
inline constexpr uint16_t kScreenAddress = 0x4000;
inline constexpr uint16_t kAttributeAddress = kScreenAddress + kBitmapBytes;  // 0x5800

// Offsets from the start of the display file, for pixel (x, y), x 0..255 and y 0..191, and for
// character cell (column, row), column 0..31 and row 0..23.
constexpr uint32_t BitmapOffset(uint32_t x, uint32_t y) {
  return ((y & 0xC0) << 5) | ((y & 0x07) << 8) | ((y & 0x38) << 2) | (x >> 3);
}
constexpr uint32_t CellAttributeOffset(uint32_t column, uint32_t row) {
  return kBitmapBytes + row * kScreenColumns + column;
}
constexpr uint32_t AttributeOffset(uint32_t x, uint32_t y) { return CellAttributeOffset(x >> 3, y >> 3); }

// The same as Z80 addresses.
constexpr uint16_t BitmapAddress(uint32_t x, uint32_t y) {
  return static_cast<uint16_t>(kScreenAddress + BitmapOffset(x, y));
}
constexpr uint16_t AttributeAddress(uint32_t x, uint32_t y) {
  return static_cast<uint16_t>(kScreenAddress + AttributeOffset(x, y));
}
constexpr uint16_t CellAttributeAddress(uint32_t column, uint32_t row) {
  return static_cast<uint16_t>(kScreenAddress + CellAttributeOffset(column, row));
}

// The bit of pixel x in its bitmap byte.
constexpr uint8_t PixelBit(uint32_t x) { return static_cast<uint8_t>(0x80u >> (x & 7)); }

// Colour numbers: 0 black, 1 blue, 2 red, 3 magenta, 4 green, 5 cyan, 6 yellow, 7 white.
constexpr uint8_t InkColour(uint8_t attribute) { return attribute & 7; }
constexpr uint8_t PaperColour(uint8_t attribute) { return (attribute >> 3) & 7; }

// The colour number pixel x of a bitmap byte shows: ink where its bit is set, paper otherwise,
// the two exchanged in a FLASH cell while the flash phase is on.
constexpr uint8_t PixelColour(uint8_t bitmap_byte, uint32_t x, uint8_t attribute, bool flash_phase) {
  bool ink = (bitmap_byte & PixelBit(x)) != 0;
  if ((attribute & 0x80) && flash_phase) ink = !ink;
  return ink ? InkColour(attribute) : PaperColour(attribute);
}

// Palette indexes are bright * 8 + colour number.
inline constexpr int32_t kPaletteColours = 16;
constexpr uint8_t PaletteIndex(uint8_t colour, uint8_t attribute) {
  return static_cast<uint8_t>(colour | ((attribute & 0x40) ? 8 : 0));
}

// The palette index of pixel (x, y) of a screen whose display-file bytes `read(offset)` returns.
template <typename ReadByte>
requires std::invocable<const ReadByte&, uint32_t>
constexpr uint8_t ScreenPixel(const ReadByte& read, uint32_t x, uint32_t y, bool flash_phase) {
  const uint8_t attribute = read(AttributeOffset(x, y));
  return PaletteIndex(PixelColour(read(BitmapOffset(x, y)), x, attribute, flash_phase), attribute);
}
constexpr uint8_t ScreenPixel(std::span<const uint8_t, kScreenBytes> screen, uint32_t x, uint32_t y, bool flash_phase) {
  return ScreenPixel([screen](uint32_t offset) { return screen[offset]; }, x, y, flash_phase);
}

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

// The colour of a palette index: 0xC0 for normal and 0xFF for bright intensities, both blacks
// black. The colour number's bits, high to low, are green, red and blue.
constexpr Rgb PaletteColour(uint32_t index) {
  const uint8_t level = (index & 8) ? 0xFF : 0xC0;
  return {static_cast<uint8_t>((index & 2) ? level : 0), static_cast<uint8_t>((index & 4) ? level : 0),
          static_cast<uint8_t>((index & 1) ? level : 0)};
}
