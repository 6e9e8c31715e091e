// The loading view: a tape being loaded, shown while it loads. The loading screen as it builds up,
// the tape's blocks with the one playing marked, a progress bar with the time left, and Escape to
// cancel. Loading runs here, unpaced and without sound, for a slice of each displayed frame, so the
// window stays responsive.
#pragma once

#include <glad/gl.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "machine/tape_files.h"

struct LoadingView {
  TapeLoad load;
  bool shift_held = false;  // handed on to the game once it starts
  GLuint texture = 0;
  std::vector<uint8_t> rgba;
  // How fast it loads here: host time spent loading and the emulated time it gave.
  uint64_t host_ns = 0;
  uint64_t emulated_tstates = 0;
};

enum class LoadingStep : uint8_t { kLoading, kDone, kCancelled };

// Reads, decodes and starts loading the tape (the errors of StartTapeLoad).
std::unique_ptr<LoadingView> StartLoadingView(const std::filesystem::path& tape, bool needs_128k, bool shift_held);

// Runs the loader for about `slice_ms` of host time, then draws the view (between Dear ImGui's
// new-frame and render calls, the GL context current). kDone once the tape's state is kept in the
// cache; kCancelled on Escape (nothing is written). Throws the loader's errors.
LoadingStep ShowLoadingView(LoadingView& view, float ui_scale, double slice_ms);

// Deletes the view's texture (the GL context must be current).
void ReleaseLoadingView(LoadingView& view);
