// The map picture of the running program (F12, or "Save map picture" in the pause menu): the
// copy of what the view shows is taken on the main thread, the picture is drawn, compressed and
// written on another, and a short notice says where it went or why it did not.
#pragma once

#include <cstdint>
#include <filesystem>
#include <future>
#include <string>

class Game;
class TileView;

class MapExport {
 public:
  static constexpr uint64_t kNoticeMs = 5000;  // how long a notice stays

  MapExport() = default;
  ~MapExport();  // waits for a picture still being written
  MapExport(const MapExport&) = delete;
  MapExport& operator=(const MapExport&) = delete;

  // Copies the map as the view shows it and starts writing it to
  // <user_folder>/maps/<game title> <date time>.png. While a picture is still being written no
  // second copy is taken; the notice says so.
  void Start(const TileView& view, const Game& game, const std::filesystem::path& user_folder, uint64_t now_ms);
  // Takes the result of a finished write into the notice; called once a frame.
  void Poll(uint64_t now_ms);
  // Blocks until a picture being written is done.
  void Wait();
  bool Busy() const { return job_.valid(); }
  // The text to show now, empty when there is none.
  std::string Notice(uint64_t now_ms) const { return now_ms < notice_until_ms_ ? notice_ : std::string(); }

 private:
  void SetNotice(std::string text, uint64_t now_ms);

  std::future<std::string> job_;  // yields the notice of the finished write
  std::string notice_;
  uint64_t notice_until_ms_ = 0;
};

// Draws a notice at the top of the window, above everything (the pause menu included); nothing
// for an empty text.
void ShowNotice(const std::string& text, float ui_scale);
