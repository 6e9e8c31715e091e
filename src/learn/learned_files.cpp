// Reading and writing a learned map's folder.
#include "learn/learned_files.h"

#include <algorithm>
#include <stdexcept>
#include <utility>
#include <system_error>

#include "app/data_files.h"
#include "app/replace_file.h"
#include "framework/room_format.h"
#include "machine/snapshot.h"
#include "machine/snapshot_write.h"

namespace fs = std::filesystem;

namespace {

std::runtime_error Damaged(const fs::path& folder, const fs::path& file, const std::string& why) {
  return std::runtime_error("the learned map in " + folder.string() + " is damaged (" + file.filename().string() +
                            ": " + why + "); learning afresh");
}

void WriteBytes(const fs::path& path, std::span<const uint8_t> bytes) {
  CreateFolders(path.parent_path());
  // The short count is turned into an exception inside the callback, so a full disk ends the
  // replacement instead of passing as a finished file. An empty span passes, since 0 bytes written
  // equals 0 asked for.
  ReplaceFile(path, [&](std::FILE* file) {
    if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
      throw std::runtime_error("cannot write " + path.string());
    }
  });
}

}  // namespace

fs::path LearnedRoomFile(const fs::path& folder, int32_t room) { return folder / ("room-" + RoomHex(room) + ".szx"); }
fs::path LearnerFile(const fs::path& folder) { return folder / "rooms.learned"; }

std::optional<LearnedFiles> ReadLearnedFolder(const fs::path& folder, std::span<const uint8_t> rom) {
  const fs::path learner_file = LearnerFile(folder);
  std::error_code error;
  // The learner file alone decides whether a map exists: room files without it are ignored. With
  // the error_code overload, a path that cannot be examined also counts as no map rather than
  // throwing.
  if (!fs::exists(learner_file, error)) return std::nullopt;
  LearnedFiles files;
  try {
    const std::vector<uint8_t> bytes = ReadFile(learner_file, kMaxLearnerFileSize);
    std::optional<RoomLearner> learner = RoomLearner::Load(bytes);
    // Thrown only to reach the handler below, which wraps the reason in the same message as a
    // failed read.
    if (!learner) throw std::runtime_error("not a learned map");
    files.learner = std::move(*learner);
  } catch (const std::exception& e) {
    throw Damaged(folder, learner_file, e.what());
  }
  for (const LearnedRoom& learned : files.learner.Rooms()) {
    const int32_t room = learned.number;
    const fs::path file = LearnedRoomFile(folder, room);
    if (!fs::exists(file, error)) continue;  // not captured yet
    LearnedRoomState state;
    state.room = room;
    std::vector<uint8_t> memory;
    try {
      const std::vector<uint8_t> bytes = ReadFile(file, kMaxSnapshotFileSize + 1);
      uint8_t paging = 0;
      // Fills both the memory image and the processor record; the paging result is dropped. The
      // image begins with the ROM page, so its first kPageSize bytes are cut off before the
      // learner gets the rest.
      LoadSnapshotImage(SnapshotMachine::k48K, rom, bytes, file.filename().string(), memory, state.cpu, paging);
    } catch (const std::exception& e) {
      throw Damaged(folder, file, e.what());
    }
    // One copy of the room's memory, the learner's, which the state file gives.
    files.learner.UseRoomMemory(room, std::span<const uint8_t>(memory).subspan(std::min(memory.size(), kPageSize)));
    files.rooms.push_back(state);
  }
  return files;
}

void WriteLearnedRoom(const fs::path& folder, int32_t room, std::span<const uint8_t> memory, const Z80Cpu& cpu) {
  WriteBytes(LearnedRoomFile(folder, room), EncodeSzxSnapshot(SnapshotMachine::k48K, memory, cpu, 0));
}

void WriteLearner(const fs::path& folder, std::span<const uint8_t> learner) { WriteBytes(LearnerFile(folder), learner); }

void RemoveLearnedRoom(const fs::path& folder, int32_t room) {
  std::error_code ignored;
  // The error_code overload keeps a failed or needless removal from throwing.
  fs::remove(LearnedRoomFile(folder, room), ignored);
}

LearnedFileWriter::~LearnedFileWriter() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    // Set under the mutex so that the thread cannot miss it between testing its condition and
    // going to sleep.
    stop_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void LearnedFileWriter::Write(std::function<void()> write) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    queue_.push_back(std::move(write));
    // The thread starts with the first write and stays joinable until destruction, so there is
    // never a second one.
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
  }
  // Run and Wait sleep on the same condition variable, so waking just one sleeper could pick a
  // Wait caller and leave the write unnoticed.
  changed_.notify_all();
}

void LearnedFileWriter::Wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  // An entry leaves the queue before it runs, so an empty queue alone would let this return during
  // the last write.
  changed_.wait(lock, [this] { return queue_.empty() && !busy_; });
}

std::string LearnedFileWriter::TakeError() {
  std::lock_guard<std::mutex> guard(mutex_);
  return std::exchange(error_, std::string());
}

void LearnedFileWriter::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stop_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopping, and every write is done
    std::function<void()> write = std::move(queue_.front());
    queue_.pop_front();
    busy_ = true;
    // Unlocked while writing, so that Write only ever waits for queue handling, not for the disk.
    lock.unlock();
    std::string failure;
    try {
      write();
    } catch (const std::exception& e) {
      failure = e.what();
    }
    lock.lock();
    busy_ = false;
    // A success leaves an earlier error standing; a later failure replaces it.
    if (!failure.empty()) error_ = failure;
    changed_.notify_all();
  }
}
