// The files of a learned map in the per-user folder, "learned/<snapshot file name>/": the
// learner's own file ("rooms.learned") and each room's start state as "room-<hex>.szx". They are
// outside input (a user may copy or damage them), so reading them checks everything; every file
// is written through a temporary renamed into place.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "learn/room_learner.h"
#include "machine/z80.h"

// A room's start state as read back: its processor record (registers only; no callbacks). Its
// memory above the ROM is the learner's memory of the room.
struct LearnedRoomState {
  int32_t room = 0;
  Z80Cpu cpu{};
};

struct LearnedFiles {
  // Each room with a state file has that state's memory as its memory.
  RoomLearner learner;
  std::vector<LearnedRoomState> rooms;  // the learned rooms that have a state file, in number order
};

// The learner's file is never larger; a larger one is damaged.
inline constexpr uintmax_t kMaxLearnerFileSize = uintmax_t{16} << 20;

// The learned map in `folder`, or no value when there is none (no learner file). A room without a
// state file has none yet. Throws std::runtime_error("the learned map in <folder> is damaged
// (<file>: <why>); learning afresh") when a file cannot be read or parsed; `rom` is the ROM the
// states are loaded with (48.rom).
std::optional<LearnedFiles> ReadLearnedFolder(const std::filesystem::path& folder, std::span<const uint8_t> rom);

// Each creates the folder and replaces one file; throws std::runtime_error when it cannot.
void WriteLearnedRoom(const std::filesystem::path& folder, int32_t room, std::span<const uint8_t> memory,
                      const Z80Cpu& cpu);
// The learner's file holds what RoomLearner::Save gave.
void WriteLearner(const std::filesystem::path& folder, std::span<const uint8_t> learner);
// Deletes a forgotten room's state file, if any.
void RemoveLearnedRoom(const std::filesystem::path& folder, int32_t room);

std::filesystem::path LearnedRoomFile(const std::filesystem::path& folder, int32_t room);
std::filesystem::path LearnerFile(const std::filesystem::path& folder);

// Runs file writes on a thread of its own, one after another in the order they were handed over,
// so that the frame that learned a room only copies what is to be written.
class LearnedFileWriter {
 public:
  LearnedFileWriter() = default;
  ~LearnedFileWriter();  // finishes every write handed over
  LearnedFileWriter(const LearnedFileWriter&) = delete;
  LearnedFileWriter& operator=(const LearnedFileWriter&) = delete;

  // Queues a write; what it throws (std::exception) is kept for TakeError.
  void Write(std::function<void()> write);
  // Returns once every write handed over so far is done.
  void Wait();
  // The text of the last write's failure since the last call; empty when none failed.
  std::string TakeError();

 private:
  void Run();
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> queue_;
  bool busy_ = false;
  bool stop_ = false;
  std::string error_;
  std::thread thread_;
};
