// PNG pictures into SDL surfaces (SDL 3.2 has no PNG loader of its own).
#pragma once

#include <SDL3/SDL_surface.h>

// Loads a PNG file into a new RGBA32 surface that the caller frees with SDL_DestroySurface;
// null (with SDL_GetError set) when the file is missing or not a picture stb_image can read.
SDL_Surface* LoadPNG(const char* path);
