// Thumbnail loading: valid pictures load, hostile ones (an empty first image-data chunk, a file
// past the size cap, a huge declared size, garbage) are bad thumbnails rather than faults.
#include "app/png.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/png_bytes.h"
#include "support/test_env.h"

namespace fs = std::filesystem;

namespace {

// An 8-bit greyscale PNG of width x height, every pixel `grey`.
std::vector<uint8_t> GreyPng(uint32_t width, uint32_t height, uint8_t grey, bool empty_first_idat,
                             bool with_data = true) {
  return png_bytes::Make({width, height, 0, grey, empty_first_idat, with_data});
}

fs::path Write(const std::string& name, const std::vector<uint8_t>& bytes) {
  fs::path path = test_env::Home() / name;
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return path;
}

}  // namespace

TEST(Png, AnEmptyFirstImageDataChunkStillLoads) {
  std::vector<uint8_t> bytes = GreyPng(1, 1, 0x80, true);
  EXPECT_EQ(bytes.size(), 79u);
  SDL_Surface* surface = LoadPNG(Write("empty_idat.png", bytes).c_str());
  ASSERT_NE(surface, nullptr) << SDL_GetError();
  EXPECT_EQ(surface->w, 1);
  EXPECT_EQ(surface->h, 1);
  EXPECT_EQ(surface->format, SDL_PIXELFORMAT_RGBA32);
  const uint8_t* p = static_cast<const uint8_t*>(surface->pixels);
  EXPECT_EQ(std::vector<uint8_t>(p, p + 4), (std::vector<uint8_t>{0x80, 0x80, 0x80, 0xFF}));
  SDL_DestroySurface(surface);
}

TEST(Png, BadThumbnailsGiveNoSurface) {
  std::vector<uint8_t> padded = GreyPng(2, 2, 0x10, false);
  padded.resize(kMaxPngFileSize + 1, 0);  // bytes after the end chunk, as a damaged file might have
  std::vector<uint8_t> within = GreyPng(2, 2, 0x10, false);
  within.resize(kMaxPngFileSize, 0);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool loads;
  } cases[] = {
      {"at the size cap", within, true},
      {"one byte past the size cap", padded, false},
      {"100000 x 100000 pixels declared", GreyPng(100000, 100000, 0, false, false), false},
      {"truncated image data", std::vector<uint8_t>(padded.begin(), padded.begin() + 50), false},
      {"not a PNG", std::vector<uint8_t>(64, 0x41), false},
      {"empty", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SDL_Surface* surface = LoadPNG(Write("case.png", c.bytes).c_str());
    EXPECT_EQ(surface != nullptr, c.loads) << SDL_GetError();
    if (surface) {
      EXPECT_EQ(surface->w, 2);
      SDL_DestroySurface(surface);
    } else {
      EXPECT_NE(std::string(SDL_GetError()).find("Failed to load PNG"), std::string::npos);
    }
  }
  EXPECT_EQ(LoadPNG((test_env::Home() / "absent.png").c_str()), nullptr);
}
