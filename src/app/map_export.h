// The map picture of the running program (F12, or "Save map picture" in the pause menu). The
// export thread first makes the memory for a copy of the view's buffers; the main thread then
// copies into it between frames (touching no fresh memory, so the frame loop hardly notices);
// the export thread draws, compresses and writes the picture, and a short notice says where it
// went or why it did not.
#pragma once

#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <string>

class TileView;

class MapExport {
 public:
  static constexpr uint64_t kNoticeMs = 5000;  // how long a notice stays

  MapExport() = default;
  ~MapExport();  // as Wait
  MapExport(const MapExport&) = delete;
  MapExport& operator=(const MapExport&) = delete;

  // Starts a picture of the map of the game the view shows, for
  // <user_folder>/maps/<game title> <date time>.png. While a picture is still being made no
  // second one starts; the notice says so.
  void Start(const std::shared_ptr<TileView>& view, const std::filesystem::path& user_folder, uint64_t now_ms);
  // Once a frame, between frames: takes the copy of the map as it is now once its memory is
  // ready (given up when the view is gone, as when the game was left), and puts the result of a
  // finished write into the notice.
  void Poll(uint64_t now_ms);
  // Gives up a copy not yet taken and waits for the export thread.
  void Wait();
  bool Busy() const { return result_.valid(); }
  bool CopyPending() const;
  // The text to show now, empty when there is none.
  std::string Notice(uint64_t now_ms) const { return now_ms < notice_until_ms_ ? notice_ : std::string(); }
  // How long the notice still shows, 0 when none does.
  int64_t NoticeLeftMs(uint64_t now_ms) const {
    return now_ms < notice_until_ms_ ? static_cast<int64_t>(notice_until_ms_ - now_ms) : 0;
  }

 private:
  struct Job;
  void SetNotice(std::string text, uint64_t now_ms);

  std::shared_ptr<Job> job_;         // shared with the export thread
  std::future<std::string> result_;  // yields the notice of the finished write
  std::string notice_;
  uint64_t notice_until_ms_ = 0;
};

// Draws a notice at the top of the window, above everything (the pause menu included); nothing
// for an empty text.
void ShowNotice(const std::string& text, float ui_scale);
