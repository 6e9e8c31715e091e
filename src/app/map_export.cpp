// The map picture export: copy now, draw and write on another thread, tell the user.
#include "app/map_export.h"

#include <imgui.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <exception>
#include <system_error>
#include <utility>

#include "app/replace_file.h"
#include "framework/game.h"
#include "mapview/map_picture.h"
#include "mapview/tile_view.h"

namespace fs = std::filesystem;

namespace {

// The file for this moment; a picture already taken in the same second keeps its name.
fs::path PictureFile(const fs::path& user_folder, const std::string& title) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return MapPictureFile(user_folder, title, local);
}

}  // namespace

// What the two threads share. The export thread makes the picture's buffers and says so through
// `made`; the main thread fills the picture and answers through `copied` (false: given up). Each
// promise is set once, which orders every access to the picture between the two threads.
struct MapExport::Job {
  std::weak_ptr<TileView> view;  // the view whose map is asked for, main thread only
  MapPicture picture;
  std::promise<void> made;
  std::future<void> made_future = made.get_future();
  std::promise<bool> copied;
  std::future<bool> copied_future = copied.get_future();
  bool copy_pending = true;  // main thread only
};

MapExport::~MapExport() { Wait(); }

void MapExport::SetNotice(std::string text, uint64_t now_ms) {
  std::fprintf(stderr, "mosaica: %s\n", text.c_str());  // what the window shows, for a terminal too
  notice_ = std::move(text);
  notice_until_ms_ = now_ms + kNoticeMs;
}

bool MapExport::CopyPending() const { return job_ && job_->copy_pending; }

void MapExport::Start(const std::shared_ptr<TileView>& view, const fs::path& user_folder, uint64_t now_ms) {
  Poll(now_ms);
  if (!view || !view->game) return;
  if (Busy()) {
    SetNotice("Still saving the last map picture", now_ms);
    return;
  }
  const Game& game = *view->game;
  job_ = std::make_shared<Job>();
  job_->view = view;
  const MapPictureBytes bytes = MapPictureBytesOf(*view, game.tiles);
  const fs::path file = PictureFile(user_folder, game.title);
  SetNotice("Saving the map picture...", now_ms);
  result_ = std::async(std::launch::async, [job = job_, bytes, file]() -> std::string {
    try {
      try {
        job->picture.display.assign(bytes.display, 0);
        job->picture.mask.assign(bytes.mask, 0);
      } catch (...) {
        job->made.set_value();
        throw;
      }
      job->made.set_value();
      if (!job->copied_future.get()) return "Map picture not saved: the game was left first";
      CreateFolders(file.parent_path());  // the per-user folder's "maps" is the program's own
      WriteMapPicture(job->picture, file);
      return "Map picture saved: " + file.string();
    } catch (const std::exception& e) {
      return "Map picture not saved: " + std::string(e.what());
    }
  });
}

void MapExport::Poll(uint64_t now_ms) {
  if (job_ && job_->copy_pending && job_->made_future.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
    // A view that is gone, or shows no game any more, was left: the copy is given up.
    const std::shared_ptr<TileView> view = job_->view.lock();
    const bool running = view && view->game;
    if (running) CaptureMapPicture(*view, view->game->tiles, job_->picture);
    job_->copy_pending = false;
    job_->copied.set_value(running);
  }
  if (!result_.valid() || result_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
  SetNotice(result_.get(), now_ms);
  job_.reset();
}

void MapExport::Wait() {
  if (job_ && job_->copy_pending) {
    job_->copy_pending = false;
    job_->copied.set_value(false);
  }
  if (result_.valid()) result_.wait();
}

void ShowNotice(const std::string& text, float ui_scale) {
  if (text.empty()) return;
  const float s = ui_scale;
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImDrawList* draw = ImGui::GetForegroundDrawList();
  const ImVec2 size = ImGui::CalcTextSize(text.c_str());
  const ImVec2 padding(12.0f * s, 8.0f * s);
  const ImVec2 min(viewport->Pos.x + (viewport->Size.x - size.x) * 0.5f - padding.x, viewport->Pos.y + 24.0f * s);
  const ImVec2 max(min.x + size.x + 2.0f * padding.x, min.y + size.y + 2.0f * padding.y);
  draw->AddRectFilled(min, max, IM_COL32(20, 20, 20, 230), 6.0f * s);
  draw->AddRect(min, max, IM_COL32(120, 120, 120, 255), 6.0f * s);
  draw->AddText(ImVec2(min.x + padding.x, min.y + padding.y), IM_COL32(255, 255, 255, 255), text.c_str());
}
