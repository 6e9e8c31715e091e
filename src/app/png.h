// PNG pictures into SDL surfaces (SDL 3.2 has no PNG loader of its own).
#pragma once

#include <SDL3/SDL_surface.h>

#include <cstdint>

// A thumbnail larger than this, in bytes or in pixels, is treated as a bad picture: it is not
// read further than the limit, and not decoded.
inline constexpr uintmax_t kMaxPngFileSize = uintmax_t{16} << 20;
inline constexpr uint64_t kMaxPngPixels = uint64_t{4096} * 4096;

// Loads a PNG file into a new RGBA32 surface that the caller frees with SDL_DestroySurface;
// null (with SDL_GetError set) when the file is missing, too large, or not a readable picture.
SDL_Surface* LoadPNG(const char* path);
