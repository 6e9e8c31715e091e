// Thumbnail loading on any bytes: a surface only for a picture within the caps, with its pixels
// all there; otherwise no surface and a "Failed to load PNG" error.
#include <SDL3/SDL_error.h>

#include <cstdint>
#include <string>

#include "app/png.h"
#include "fuzz/fuzz_support.h"
#include "support/test_env.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::WriteDataFile("thumbnails/Fuzz.png", {data, size});
  const std::string path = (test_env::UserDataFolder() / "thumbnails" / "Fuzz.png").string();
  SDL_Surface* surface = LoadPNG(path.c_str());
  if (!surface) {
    FUZZ_CHECK(std::string(SDL_GetError()).starts_with("Failed to load PNG"));
    return 0;
  }
  FUZZ_CHECK(size <= kMaxPngFileSize);
  FUZZ_CHECK(surface->w > 0 && surface->h > 0);
  FUZZ_CHECK(static_cast<uint64_t>(surface->w) * static_cast<uint64_t>(surface->h) <= kMaxPngPixels);
  FUZZ_CHECK(surface->format == SDL_PIXELFORMAT_RGBA32 && surface->pitch >= 4 * surface->w);
  // Every pixel is readable (ASan checks the reads).
  uint32_t sum = 0;
  const auto* pixels = static_cast<const uint8_t*>(surface->pixels);
  for (int y = 0; y < surface->h; ++y) {
    for (int x = 0; x < 4 * surface->w; ++x) sum += pixels[static_cast<size_t>(y) * surface->pitch + x];
  }
  (void)sum;
  SDL_DestroySurface(surface);
  return 0;
}
