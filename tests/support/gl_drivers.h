// SDL_Quit unloads the GL driver, and LeakSanitizer cannot then name the driver's own leftovers
// (they show as leaks from an unknown module). Tests that start and stop SDL's video keep the
// driver's libraries loaded for the life of the process instead.
#pragma once

#include <dlfcn.h>

inline bool PinGlDrivers() {
  for (const char* library : {"libGLX_mesa.so.0", "libGLX.so.0", "libGL.so.1", "libEGL_mesa.so.0",
                              "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", "libLLVM-15.so.1", "libX11.so.6",
                              "libxcb.so.1"}) {
    dlopen(library, RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE);
  }
  return true;
}
