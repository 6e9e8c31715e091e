// The Spectrum screen's layout and palette against known addresses and colours of the machine.
#include "machine/screen.h"

#include <gtest/gtest.h>

#include <set>
#include <tuple>
#include <utility>
#include <vector>

namespace {

TEST(ScreenTest, PixelsAndCellsLandAtTheirKnownAddresses) {
  struct Case {
    uint32_t x, y;
    uint16_t bitmap, attribute;
  };
  for (const Case& c : {Case{0, 0, 0x4000, 0x5800}, Case{7, 0, 0x4000, 0x5800}, Case{8, 0, 0x4001, 0x5801},
                        Case{255, 0, 0x401F, 0x581F}, Case{0, 1, 0x4100, 0x5800}, Case{0, 7, 0x4700, 0x5800},
                        Case{0, 8, 0x4020, 0x5820}, Case{0, 63, 0x47E0, 0x58E0}, Case{0, 64, 0x4800, 0x5900},
                        Case{0, 127, 0x4FE0, 0x59E0}, Case{0, 128, 0x5000, 0x5A00}, Case{100, 75, 0x4B2C, 0x592C},
                        Case{0, 191, 0x57E0, 0x5AE0}, Case{255, 191, 0x57FF, 0x5AFF}}) {
    EXPECT_EQ(BitmapAddress(c.x, c.y), c.bitmap) << c.x << ", " << c.y;
    EXPECT_EQ(AttributeAddress(c.x, c.y), c.attribute) << c.x << ", " << c.y;
    // The offsets count from the start of the screen at 0x4000, so they can index a buffer that
    // holds the screen alone.
    EXPECT_EQ(BitmapOffset(c.x, c.y), c.bitmap - 0x4000u) << c.x << ", " << c.y;
    EXPECT_EQ(AttributeOffset(c.x, c.y), c.attribute - 0x4000u) << c.x << ", " << c.y;
  }
  // These arguments are a cell's column and row, not pixels: 31, 23 is 23 * 32 + 31 = 767 bytes
  // past 0x5800.
  EXPECT_EQ(CellAttributeAddress(0, 0), 0x5800);
  EXPECT_EQ(CellAttributeAddress(31, 0), 0x581F);
  EXPECT_EQ(CellAttributeAddress(0, 1), 0x5820);
  EXPECT_EQ(CellAttributeAddress(31, 23), 0x5AFF);
  EXPECT_EQ(kAttributeAddress, 0x5800);
  EXPECT_EQ(kScreenAddress + kScreenBytes, 0x5B00);  // the printer buffer follows
}

// Every bitmap byte belongs to exactly one run of eight pixels, and every eight by eight cell to
// one attribute byte.
TEST(ScreenTest, EveryDisplayByteServesOnePlaceOfTheScreen) {
  std::vector<int> bitmap_uses(0x1800), attribute_uses(0x300);
  for (uint32_t y = 0; y < 192; ++y) {
    for (uint32_t x = 0; x < 256; x += 8) {
      // Checked before the count, since an offset out of range would write past the vector.
      ASSERT_LT(BitmapOffset(x, y), 0x1800u);
      ++bitmap_uses[BitmapOffset(x, y)];
      // One pixel line per cell is enough; counting all eight would give each attribute byte 8
      // uses.
      if (y % 8 == 0) ++attribute_uses[AttributeOffset(x, y) - 0x1800];
    }
  }
  // The loops make 32 * 192 = 6144 visits to 0x1800 bytes, so a count of one throughout means no
  // byte is shared and none is missed.
  for (int uses : bitmap_uses) ASSERT_EQ(uses, 1);
  for (int uses : attribute_uses) ASSERT_EQ(uses, 1);
}

TEST(ScreenTest, PixelBitIsBitSevenForTheLeftmostPixel) {
  // Only x modulo 8 matters, so 8 starts again at 0x80.
  for (const auto& [x, bit] :
       std::vector<std::pair<uint32_t, uint8_t>>{{0, 0x80}, {1, 0x40}, {7, 0x01}, {8, 0x80}, {255, 0x01}}) {
    EXPECT_EQ(PixelBit(x), bit) << x;
  }
}

TEST(ScreenTest, PixelsShowInkOrPaperBrightAndFlashing) {
  struct Case {
    uint8_t bitmap_byte;
    uint32_t x;
    uint8_t attribute;
    bool flash_phase;
    uint8_t index;
  };
  // 0x0A: red ink on blue paper; 0x40 BRIGHT; 0x80 FLASH.
  for (const Case& c : {Case{0x80, 0, 0x0A, false, 2}, Case{0x80, 1, 0x0A, false, 1}, Case{0x01, 7, 0x4A, false, 10},
                        Case{0x00, 3, 0x4A, false, 9}, Case{0x80, 0, 0x8A, false, 2}, Case{0x80, 0, 0x8A, true, 1},
                        Case{0x00, 0, 0xCA, true, 10}, Case{0x80, 0, 0x0A, true, 2}, Case{0xFF, 5, 0x47, false, 15},
                        Case{0x00, 5, 0x47, false, 8}}) {
    // Only the first bitmap and attribute bytes are set, so the cases must keep x below 8 and y at
    // 0.
    std::vector<uint8_t> screen(6912, 0);
    screen[0x0000] = c.bitmap_byte;
    screen[0x1800] = c.attribute;
    // BRIGHT adds 8 to the index, and FLASH swaps ink and paper only while the phase is true: 0xCA
    // with a clear bit then shows ink 2 + 8 = 10.
    EXPECT_EQ(ScreenPixel(std::span<const uint8_t, kScreenBytes>(screen.data(), 6912), c.x, 0, c.flash_phase), c.index)
        << int{c.bitmap_byte} << " x " << c.x << " attribute " << int{c.attribute} << " flash " << c.flash_phase;
  }
  EXPECT_EQ(InkColour(0x0A), 2);
  EXPECT_EQ(PaperColour(0x0A), 1);
}

TEST(ScreenTest, PaletteHasTheSpectrumColoursAndOneBlack) {
  // Index bit 0 is blue, bit 1 red, bit 2 green; bit 3 lifts 0xC0 to 0xFF.
  const std::vector<Rgb> expected = {{0, 0, 0},    {0, 0, 0xC0},    {0xC0, 0, 0},    {0xC0, 0, 0xC0},
                                     {0, 0xC0, 0}, {0, 0xC0, 0xC0}, {0xC0, 0xC0, 0}, {0xC0, 0xC0, 0xC0},
                                     {0, 0, 0},    {0, 0, 0xFF},    {0xFF, 0, 0},    {0xFF, 0, 0xFF},
                                     {0, 0xFF, 0}, {0, 0xFF, 0xFF}, {0xFF, 0xFF, 0}, {0xFF, 0xFF, 0xFF}};
  std::set<std::tuple<int, int, int>> distinct;
  for (uint32_t i = 0; i < 16; ++i) {
    const Rgb colour = PaletteColour(i);
    EXPECT_EQ(colour, expected[i]) << i;
    distinct.insert({colour.r, colour.g, colour.b});
  }
  // Indices 0 and 8 are both black.
  EXPECT_EQ(distinct.size(), 15u);
  EXPECT_EQ(kPaletteColours, 16);
}

}  // namespace
