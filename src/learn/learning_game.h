// LearningGame: a 48K game that no module knows, mapped as it is played. It starts as one tile and
// hands every frame of the focused tile to a RoomLearner; each room the learner finds gets a tile
// of its own, running from the machine state of a moment when the room was shown fully drawn and
// sent back to that state whenever its own emulation leaves the room. Play moves between the
// tiles as in a mapped game, the map is rebuilt through AutoLayout as rooms and exits are learned,
// and what was learned is kept in the per-user folder for the next start.
//
// What it cannot do: games that scroll, and rooms that are not whole screens (flip-screen games
// only); the learner's notice says so where it can tell.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "framework/tile.h"
#include "learn/learned_files.h"
#include "learn/room_learner.h"
#include "machine/spectrum_48.h"

// Asked before Shift+Enter's reset forgets a learned map: true to forget it. The shell puts up a
// question; tests put in their answer. Without one the map is forgotten unasked.
using ForgetLearnedMapQuestion = bool (*)(const std::string& title);
extern ForgetLearnedMapQuestion ask_forget_learned_map;

class LearningGame : public Spectrum48 {
 public:
  // `snapshot_name` is relative to "games" or absolute. With keep_files false nothing is read from
  // or written to the per-user folder (mosaica-map --learn).
  LearningGame(std::string title, std::string snapshot_name, bool keep_files = true);

  void Load() override;
  // One tile, or every room learned before (each from its start state) with play in room 00 from
  // the snapshot; with reset_layout, the learned map is forgotten first (after the question).
  void Start(bool reset_layout) override;
  void PatchTile(Tile& tile) override;
  std::vector<Panel> GetPanels() override;
  std::optional<Layout> GetLayout() override;
  std::optional<LayoutSpec> GetLayoutSpec() override;
  // The tiles' frame, then the focused tile's frame to the learner, then what it learned.
  void RunFrame() override;
  // A tile that receives a state shows its room at once: no code hook tells when it is drawn.
  void CopyTileState(const Tile& from, Tile& to) override;
  // A background tile whose own emulation left its room (its idle player died or walked out) goes
  // back to the room's start state, before its screen is shown.
  void AfterTileFrame(Tile& tile) override;
  std::string GetStatus() override;
  std::optional<int32_t> ForgettableRoom() override;
  void ForgetRoom(int32_t room) override;

  // Waits for the learned files handed to the writer's thread to be written.
  void WaitForFiles() { writer_.Wait(); }
  // The per-user folder's "learned/<snapshot file name>" and "layouts/<...>.txt", if there is one.
  std::optional<std::filesystem::path> LearnedFolder() const;
  std::optional<std::filesystem::path> LayoutFilePath() const;
  const RoomLearner& Learner() const { return learner_; }
  // The rooms on the map now (the learned ones and the one being played), in number order.
  std::vector<int32_t> MapRooms() const;
  // Whether the learner knows the room.
  bool Learned(int32_t room) const;
  // The observed frame in which a learned room was first entered (frame 0: the first frame run).
  uint32_t FirstFrame(int32_t room) const;
  // The bytes a learned room's start state holds (its record and its buffers); 0 without one.
  size_t StartStateBytes(int32_t room) const;
  // The learner's notice or one about the files; empty when there is none.
  std::string Notice() const;

  // Main-thread time spent after the tiles' frames on learning (the learner, moving play,
  // rebuilding the map, handing files to the writer), in nanoseconds since the game was made: what the benchmark
  // reports.
  uint64_t learning_ns = 0;

 private:
  void ReadLearnedFiles();
  void ForgetLearnedFiles();
  void SaveLearned(std::optional<int32_t> room_state);
  // Lays out the map afresh and rebuilds the tiles: every tile keeps its running state, the
  // focused tile's state goes into `live_room`'s tile (the focus with it), rooms without a state
  // run from their start state.
  void RebuildMap(int32_t live_room);
  Layout LearnedLayout(const std::vector<int32_t>& rooms) const;
  void TakeEvent(const LearnEvent& event, Tile& focused);
  void SendHome(Tile& tile);
  // A room's start state: its registers and, as memory, the game's ROM followed by the learner's
  // memory of the room. Restore gives a tile the room's start state; false, leaving the tile as
  // it is, when the room has none.
  void StartMemory(int32_t room, std::vector<uint8_t>& memory) const;
  bool RestoreStart(int32_t room, Tile& tile) const;
  Tile* FocusedTile();
  std::string FileName() const;

  bool keep_files_;
  RoomLearner learner_;
  // Each learned room's start state but its memory, which the learner keeps (RestoreStart).
  std::map<int32_t, TileState> start_states_;
  std::vector<int32_t> built_rooms_;
  // The learner's map revision the tiles were built from: a new room, a new exit or an exit's
  // side revised later all rebuild the map.
  uint64_t built_revision_ = 0;
  Layout layout_;
  uint32_t frame_ = 0;
  std::string file_notice_;
  std::string told_notice_;
  // Last, so that it finishes its writes before anything else goes.
  LearnedFileWriter writer_;
};
