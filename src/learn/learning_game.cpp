// LearningGame: tiles for learned rooms, play moving between them, and the learned map's files.
#include "learn/learning_game.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <mutex>
#include <set>
#include <utility>

#include "app/data_files.h"
#include "framework/auto_layout.h"
#include "framework/layout_file.h"
#include "learn/learned_files.h"
#include "machine/screen.h"
#include "machine/snapshot.h"
#include "mapview/tile_view.h"

namespace fs = std::filesystem;

ForgetLearnedMapQuestion ask_forget_learned_map = nullptr;

namespace {

// Pixels between two rooms on the map.
constexpr int32_t kRoomGap = 8;

}  // namespace

LearningGame::LearningGame(std::string title, std::string snapshot_name, bool keep_files)
    : Spectrum48(std::move(title), std::move(snapshot_name)), keep_files_(keep_files) {}

std::string LearningGame::FileName() const { return fs::path(snapshot_name).filename().string(); }

std::optional<fs::path> LearningGame::LearnedFolder() const {
  std::optional<fs::path> user = UserDataFolder();
  if (!user) return std::nullopt;
  return *user / "learned" / FileName();
}

std::optional<fs::path> LearningGame::LayoutFilePath() const {
  std::optional<fs::path> user = UserDataFolder();
  if (!user) return std::nullopt;
  return *user / LayoutFileName(FileName());
}

void LearningGame::Load() { LoadSnapshot(snapshot_name); }

void LearningGame::PatchTile(Tile&) {}
std::vector<Panel> LearningGame::GetPanels() { return {}; }
std::optional<Layout> LearningGame::GetLayout() { return layout_; }
std::optional<LayoutSpec> LearningGame::GetLayoutSpec() {
  return LayoutSpec{kScreenWidth, kScreenHeight, kRoomGap, kRoomGap, 0, 0};
}

void LearningGame::Start(bool reset_layout) {
  Load();
  learner_ = RoomLearner();
  start_states_.clear();
  built_rooms_.clear();
  built_revision_ = 0;
  layout_.clear();
  frame_ = 0;
  file_notice_.clear();
  active_room = 0;
  if (keep_files_) {
    if (reset_layout && (!ask_forget_learned_map || ask_forget_learned_map(title))) ForgetLearnedFiles();
    ReadLearnedFiles();
  }
  BuildTiles({GetStartRoom()});
  RebuildMap(0);  // room 00 plays from the snapshot; the learned rooms from their start states
}

void LearningGame::ReadLearnedFiles() {
  writer_.Wait();
  std::optional<fs::path> folder = LearnedFolder();
  if (!folder) return;
  try {
    std::optional<LearnedFiles> learned =
        ReadLearnedFolder(*folder, std::span<const uint8_t>(memory_template).first(kPageSize));
    if (!learned) return;
    learner_ = std::move(learned->learner);
    for (const LearnedRoomState& room : learned->rooms) {
      // A tile made from the loaded registers as from the snapshot's, with its own callbacks.
      const Z80Cpu snapshot_cpu = cpu_template;
      cpu_template = room.cpu;
      Tile tile = CreateTile(GetStartRoom());
      cpu_template = snapshot_cpu;
      start_states_[room.room].CaptureRegisters(tile);
    }
  } catch (const std::exception& e) {
    // Learning starts afresh; the damaged files are replaced as rooms are learned again.
    file_notice_ = e.what();
    learner_ = RoomLearner();
    start_states_.clear();
    ForgetLearnedFiles();
  }
}

void LearningGame::ForgetLearnedFiles() {
  writer_.Wait();
  std::error_code ignored;
  if (std::optional<fs::path> folder = LearnedFolder()) fs::remove_all(*folder, ignored);
  if (std::optional<fs::path> layout = LayoutFilePath()) fs::remove(*layout, ignored);
}

void LearningGame::SaveLearned(std::optional<int32_t> room_state) {
  if (!keep_files_) return;
  std::optional<fs::path> folder = LearnedFolder();
  std::optional<fs::path> layout_file = LayoutFilePath();
  if (!folder || !layout_file) return;
  // Copies for the writer's thread; the frame goes on at once.
  std::optional<TileState> state;
  if (room_state) {
    if (auto found = start_states_.find(*room_state); found != start_states_.end()) {
      state = found->second;
      StartMemory(*room_state, state->memory);
    }
  }
  writer_.Write([folder = *folder, layout_file = *layout_file, room = room_state.value_or(-1), state = std::move(state),
                 learner = learner_.Save(), layout = layout_] {
    // The room's state before the learner's file that names it: a crash in between leaves a room
    // file nobody reads yet, never a learned room whose file is missing.
    if (state) WriteLearnedRoom(folder, room, state->memory, state->cpu);
    WriteLearner(folder, learner);
    // A layout file's cell holds two hex digits: a map with a room beyond them is laid out afresh
    // at each start instead.
    const bool fits = std::all_of(layout.begin(), layout.end(), [](const auto& row) {
      return std::all_of(row.begin(), row.end(), [](const auto& cell) { return !cell || *cell <= 0xFF; });
    });
    if (fits) WriteLayoutFile(layout_file, layout);
  });
}

std::vector<int32_t> LearningGame::MapRooms() const {
  std::set<int32_t> rooms;
  for (const LearnedRoom& room : learner_.Rooms()) rooms.insert(room.number);
  rooms.insert(active_room.load());
  return {rooms.begin(), rooms.end()};
}

bool LearningGame::Learned(int32_t room) const {
  const std::vector<LearnedRoom> rooms = learner_.Rooms();
  return std::any_of(rooms.begin(), rooms.end(), [room](const LearnedRoom& r) { return r.number == room; });
}

Layout LearningGame::LearnedLayout(const std::vector<int32_t>& rooms) const {
  // A saved layout holding exactly these rooms is kept, as the user may have arranged it.
  if (keep_files_ && layout_.empty()) {
    if (std::optional<fs::path> path = LayoutFilePath()) {
      if (std::optional<Layout> saved = ReadLayoutFile(*path)) {
        std::vector<int32_t> in_file;
        for (const auto& row : *saved) {
          for (const auto& cell : row) {
            if (cell) in_file.push_back(*cell);
          }
        }
        std::sort(in_file.begin(), in_file.end());
        if (in_file == rooms) return *saved;
      }
    }
  }
  map_t map = learner_.Map();
  // The room being played is on the map even while the learner does not know it (forgotten, or
  // not yet settled).
  for (int32_t room : rooms) {
    if (std::none_of(map.begin(), map.end(), [room](const room_t& r) { return r.number == room; })) {
      map.push_back({room, {}, {}});
    }
  }
  return AutoLayout(std::move(map));
}

void LearningGame::RebuildMap(int32_t live_room) {
  // Every tile's running state by room; the focused one's goes to the room now shown.
  std::map<int32_t, TileState> running;
  for (Tile& tile : tiles) {
    if (tile.memory.empty()) continue;
    const int32_t room = tile.map_room.room == active_room ? live_room : tile.map_room.room;
    if (tile.map_room.room != active_room && running.count(room)) continue;
    running[room].Capture(std::move(tile));
  }
  if (live_room != active_room) running.erase(active_room.load());  // the room left goes back home
  active_room = live_room;

  built_rooms_ = MapRooms();
  built_revision_ = learner_.MapRevision();
  layout_ = LearnedLayout(built_rooms_);
  {
    // The new tiles take their memory from the states given them below, not first each a copy
    // of the snapshot's.
    struct PutBack {
      std::vector<uint8_t>& to;
      std::vector<uint8_t> kept;
      ~PutBack() { to = std::move(kept); }
    } put_back{memory_template, std::exchange(memory_template, {})};
    BuildTiles(LayoutToMap(layout_));
  }
  for (Tile& tile : tiles) {
    const int32_t room = tile.map_room.room;
    std::lock_guard<std::recursive_mutex> guard(*tile.lock);
    if (auto state = running.find(room); state != running.end()) {
      std::move(state->second).Restore(tile);
    } else if (!RestoreStart(room, tile)) {
      tile.memory = memory_template;  // nothing to run it from yet: it shows the snapshot
      MapTilePages(tile);
      tile.active = false;
    }
    tile.screen_ready = true;
  }
  if (view) {
    const MapBounds bounds = TileForRoom(live_room).map_room.Bounds();
    view->CenterOnRoom(bounds, true);
    view->KeepRoomVisible(bounds, true);
  }
}

Tile* LearningGame::FocusedTile() {
  for (Tile& tile : tiles) {
    if (tile.map_room.room == active_room) return &tile;
  }
  return nullptr;
}

void LearningGame::CopyTileState(const Tile& from, Tile& to) {
  if (from.map_room.room == to.map_room.room) return;
  TileState::Copy(from, to);
  to.screen_ready = true;
  to.started = false;
}

void LearningGame::StartMemory(int32_t room, std::vector<uint8_t>& memory) const {
  const std::span<const uint8_t> rom = std::span<const uint8_t>(memory_template).first(kPageSize);
  const std::span<const uint8_t> ram = learner_.RoomMemory(room);
  memory.resize(rom.size() + ram.size());
  std::copy(rom.begin(), rom.end(), memory.begin());
  std::copy(ram.begin(), ram.end(), memory.begin() + static_cast<std::ptrdiff_t>(rom.size()));
}

bool LearningGame::RestoreStart(int32_t room, Tile& tile) const {
  const auto start = start_states_.find(room);
  if (start == start_states_.end() || learner_.RoomMemory(room).empty()) return false;
  StartMemory(room, tile.memory);
  start->second.RestoreRegisters(tile);
  return true;
}

void LearningGame::SendHome(Tile& tile) {
  std::lock_guard<std::recursive_mutex> guard(*tile.lock);
  // Without a start state it keeps its last picture until the room has one.
  tile.active = RestoreStart(tile.map_room.room, tile);
  tile.screen_ready = true;
}

void LearningGame::RunFrame() {
  SpectrumGame::RunFrame();
  const auto learning_start = std::chrono::steady_clock::now();
  Tile* focused = FocusedTile();
  if (focused) {
    const LearnEvent event = learner_.Observe(focused->memory, keyboard_rows, joystick_bits, frame_, focused->cpu.sp);
    TakeEvent(event, *focused);
  }
  if (std::string error = writer_.TakeError(); !error.empty()) file_notice_ = std::move(error);
  ++frame_;
  // What the window's title shows goes to standard error too, once each time it changes.
  if (const std::string notice = Notice(); notice != told_notice_) {
    told_notice_ = notice;
    if (!notice.empty()) std::fprintf(stderr, "%s: %s\n", title.c_str(), notice.c_str());
  }
  learning_ns += static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - learning_start).count());
}

void LearningGame::TakeEvent(const LearnEvent& event, Tile& focused) {
  using Kind = LearnEvent::Kind;
  if (event.kind == Kind::kNothing && !event.capture_start_state) return;  // most frames
  bool changed = false;
  if (event.kind != Kind::kNothing && event.room != active_room) {
    const bool has_tile = std::binary_search(built_rooms_.begin(), built_rooms_.end(), event.room);
    if (has_tile && tiles.size() > 1) {
      Tile& left = focused;
      MoveToRoom(left, event.room);
      SendHome(left);
    } else {
      RebuildMap(event.room);
      changed = true;
    }
  }
  if (!changed && (MapRooms() != built_rooms_ || learner_.MapRevision() != built_revision_)) {
    RebuildMap(active_room);
    changed = true;
  }
  std::optional<int32_t> captured;
  if (event.capture_start_state && event.room >= 0) {
    if (Tile* tile = FocusedTile(); tile && tile->map_room.room == event.room) {
      start_states_[event.room].CaptureRegisters(*tile);
      captured = event.room;
    }
  }
  if (changed || captured) SaveLearned(captured);
}

void LearningGame::AfterTileFrame(Tile& tile) {
  // The learner and the start states change only between frames, on the main thread; every frame
  // job may read them meanwhile.
  if (tile.map_room.room == active_room || !start_states_.count(tile.map_room.room)) return;
  if (learner_.StillShows(tile.map_room.room, tile.memory)) return;
  if (RestoreStart(tile.map_room.room, tile)) tile.screen_ready = true;
}

std::string LearningGame::GetStatus() {
  std::string status = SpectrumGame::GetStatus();
  if (const std::string notice = Notice(); !notice.empty()) status += " \u00B7 " + notice;
  return status;
}

std::string LearningGame::Notice() const {
  if (!file_notice_.empty()) return file_notice_;
  return learner_.Notice().value_or(std::string());
}

std::optional<int32_t> LearningGame::ForgettableRoom() {
  if (!Learned(active_room)) return std::nullopt;
  return active_room.load();
}

void LearningGame::ForgetRoom(int32_t room) {
  if (!Learned(room)) return;
  learner_.Forget(room);
  start_states_.erase(room);
  if (std::optional<fs::path> folder = LearnedFolder(); folder && keep_files_) {
    writer_.Write([folder = *folder, room] { RemoveLearnedRoom(folder, room); });
  }
  RebuildMap(active_room);
  SaveLearned(std::nullopt);
}

uint32_t LearningGame::FirstFrame(int32_t room) const {
  for (const LearnedRoom& learned : learner_.Rooms()) {
    if (learned.number == room) return learned.first_frame;
  }
  return 0;
}

size_t LearningGame::StartStateBytes(int32_t room) const {
  const auto start = start_states_.find(room);
  if (start == start_states_.end()) return 0;
  return sizeof(*start) + start->second.memory.capacity();
}
