// The loading view: running the tape loader a slice at a time and drawing its progress.
#include "browser/loading_view.h"

#include <SDL3/SDL_timer.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "browser/catalogue.h"
#include "machine/screen.h"

// Runs a tape load in time slices on the calling thread and draws a window over the whole viewport
// with the emulated screen, the tape's blocks and a progress bar. StartLoadingView creates the
// loader and gives it the check that can end the load early, built for the machine the loader
// reports. ShowLoadingView is then called once per frame while it returns kLoading; the view
// carries the texture and the running time totals from one call to the next. ReleaseLoadingView
// frees the texture and needs the OpenGL context current.
std::unique_ptr<LoadingView> StartLoadingView(const std::filesystem::path& tape, bool needs_128k, bool shift_held) {
  auto view = std::make_unique<LoadingView>();
  view->load = StartTapeLoad(tape, tape.filename().string(), needs_128k);
  view->load.loader->code_in_place = ModuleCodeInPlace(view->load.loader->Machine());
  view->shift_held = shift_held;
  return view;
}

// Zeroing the name makes a second call do nothing, and lets a later upload create a fresh texture.
void ReleaseLoadingView(LoadingView& view) {
  if (view.texture) glDeleteTextures(1, &view.texture);
  view.texture = 0;
}

namespace {

void UploadScreen(LoadingView& view) {
  const std::span<const uint8_t, kScreenBytes> screen(view.load.loader->Screen().data(), kScreenBytes);
  view.rgba.resize(size_t{kScreenWidth} * kScreenHeight * 4);
  for (uint32_t y = 0; y < kScreenHeight; ++y) {
    for (uint32_t x = 0; x < kScreenWidth; ++x) {
      const Rgb colour = PaletteColour(ScreenPixel(screen, x, y, false));
      uint8_t* pixel = view.rgba.data() + (size_t{y} * kScreenWidth + x) * 4;
      pixel[0] = colour.r;
      pixel[1] = colour.g;
      pixel[2] = colour.b;
      pixel[3] = 0xFF;
    }
  }
  // The binding and unpack alignment are context-wide state that other drawing code relies on, so
  // both are saved here and put back after the upload.
  GLint old_texture = 0, old_alignment = 4;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &old_texture);
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &old_alignment);
  // Created on the first upload and reused afterwards. The default minifying filter expects
  // mipmaps, which this texture lacks, so a filter must be set; nearest keeps enlarged pixels
  // sharp.
  if (!view.texture) {
    glGenTextures(1, &view.texture);
    glBindTexture(GL_TEXTURE_2D, view.texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  }
  glBindTexture(GL_TEXTURE_2D, view.texture);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kScreenWidth, kScreenHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, view.rgba.data());
  glPixelStorei(GL_UNPACK_ALIGNMENT, old_alignment);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(old_texture));
}

}  // namespace

LoadingStep ShowLoadingView(LoadingView& view, float ui_scale, double slice_ms) {
  TapeLoader& loader = *view.load.loader;
  // The clock is read only between Run calls, so a slice can overrun by the length of one call.
  const uint64_t start = SDL_GetTicksNS();
  const uint64_t emulated_before = loader.Elapsed();
  while (!loader.Done() && static_cast<double>(SDL_GetTicksNS() - start) < slice_ms * 1e6) loader.Run(5);
  view.host_ns += SDL_GetTicksNS() - start;
  view.emulated_tstates += loader.Elapsed() - emulated_before;
  // A finished load is kept and reported before any ImGui call, so that frame draws no window. A
  // cancelled load never gets here.
  if (loader.Done()) {
    KeepLoadedTape(view.load);
    return LoadingStep::kDone;
  }
  UploadScreen(view);

  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(viewport->Pos);
  ImGui::SetNextWindowSize(viewport->Size);
  ImGui::Begin("Loading", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoBringToFrontOnFocus);
  ImGui::Text("Loading %s", view.load.name.c_str());
  // Whole multiples keep the pixels square and even: for a 256 x 192 screen in a 1280 x 800
  // viewport at UI scale 1, min(3.0, 3.33) gives 3. Tiny viewports still get 1.
  const float scale = std::max(1.0f, std::floor(std::min(viewport->Size.x * 0.6f / kScreenWidth,
                                                         (viewport->Size.y - 160.0f * ui_scale) / kScreenHeight)));
  ImGui::Image(static_cast<ImTextureID>(view.texture), ImVec2(kScreenWidth * scale, kScreenHeight * scale));
  ImGui::SameLine();
  ImGui::BeginChild("Blocks", ImVec2(0, kScreenHeight * scale));
  const size_t current = loader.CurrentBlock();
  const std::vector<TapeBlock>& blocks = loader.Tape().blocks;
  for (size_t i = 0; i < blocks.size(); ++i) {
    const bool playing = i == current;
    ImGui::TextColored(playing ? ImVec4(1.0f, 0.9f, 0.3f, 1.0f) : ImVec4(0.8f, 0.8f, 0.8f, 1.0f), "%s %s",
                       playing ? ">" : " ", blocks[i].label.c_str());
    if (playing && ImGui::GetScrollMaxY() > 0) ImGui::SetScrollHereY();
  }
  ImGui::EndChild();
  // At least 1, since the progress fraction divides by it.
  const uint64_t length = std::max<uint64_t>(loader.TapeLength(), 1);
  const uint64_t position = loader.TapePosition();
  // The min stops the unsigned subtraction from wrapping when the position is past the end.
  const double left = static_cast<double>(length - std::min(position, length)) / kTapeClockHz;
  // The tape's own time left, and what it takes here at the speed seen so far.
  const double speed = view.host_ns ? static_cast<double>(view.emulated_tstates) / kTapeClockHz /
                                          (static_cast<double>(view.host_ns) / 1e9)
                                    : 0.0;
  char overlay[96];
  if (speed > 0.0) {
    std::snprintf(overlay, sizeof overlay, "about %.0f s left (%d:%02d of tape, loading at %.0fx)", left / speed + 0.5,
                  static_cast<int>(left) / 60, static_cast<int>(left) % 60, speed);
  } else {
    std::snprintf(overlay, sizeof overlay, "%d:%02d of tape left", static_cast<int>(left) / 60,
                  static_cast<int>(left) % 60);
  }
  ImGui::ProgressBar(static_cast<float>(static_cast<double>(position) / static_cast<double>(length)),
                     ImVec2(-1.0f, 0.0f), overlay);
  ImGui::TextDisabled("Escape: cancel");
  const bool cancel = ImGui::IsKeyPressed(ImGuiKey_Escape, false);
  ImGui::End();
  return cancel ? LoadingStep::kCancelled : LoadingStep::kLoading;
}
