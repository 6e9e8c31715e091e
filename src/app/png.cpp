// PNG loading on libpng, which is written for pictures from anywhere: thumbnails are whatever
// files the user's folders hold.
#include "app/png.h"

#include <SDL3/SDL_error.h>
#include <png.h>

#include <cstdint>
#include <exception>
#include <vector>

#include "app/data_files.h"

// The picture passes two size checks before it is decoded: the bytes of the file, then the width
// and height from its header. Only then is a surface made, and libpng writes the pixels straight
// into it.
SDL_Surface* LoadPNG(const char* path) {
  std::vector<uint8_t> bytes;
  try {
    // One byte past the limit is asked for, so that a longer file shows as too large below.
    bytes = ReadFile(path, kMaxPngFileSize + 1);
  } catch (const std::exception& e) {
    SDL_SetError("Failed to load PNG %s: %s", path, e.what());
    return nullptr;
  }
  if (bytes.size() > kMaxPngFileSize) {
    SDL_SetError("Failed to load PNG %s: larger than %u bytes", path, static_cast<unsigned>(kMaxPngFileSize));
    return nullptr;
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
    SDL_SetError("Failed to load PNG %s: %s", path, image.message);
    return nullptr;
  }
  // Widened before multiplying: 65536 x 65536 would wrap to 0 in 32 bits and pass.
  if (uint64_t{image.width} * image.height > kMaxPngPixels) {
    png_image_free(&image);
    SDL_SetError("Failed to load PNG %s: %ux%u pixels is too large", path, image.width, image.height);
    return nullptr;
  }
  image.format = PNG_FORMAT_RGBA;
  SDL_Surface* surface =
      SDL_CreateSurface(static_cast<int>(image.width), static_cast<int>(image.height), SDL_PIXELFORMAT_RGBA32);
  if (!surface) {
    png_image_free(&image);
    return nullptr;
  }
  // Finishing frees libpng's state even on failure, so only the surface is left to destroy.
  if (!png_image_finish_read(&image, nullptr, surface->pixels, surface->pitch, nullptr)) {
    SDL_SetError("Failed to load PNG %s: %s", path, image.message);
    SDL_DestroySurface(surface);
    return nullptr;
  }
  return surface;
}
