// RoomLearner: learns the rooms of a flip-screen game from its frames, one observed frame at a
// time. It sees what a player sees (the screen) and what the game holds (its memory) and answers
// which room is shown, when a new one is entered, by which side the player left the room before,
// and when a machine state is a good start for a room. No tiles, threads or files: the caller
// feeds frames and keeps the machine states; the learner keeps only what tells rooms apart.
//
// How it decides:
// - A room change is a wholesale change of the picture: most of the screen, outside the cells
//   that move while a room is shown (sprites, a status line ticking every frame), differs from
//   the room's own picture. The new room counts once the screen has settled (few cells changing
//   over several frames), so a room drawn in one frame, drawn over several frames, cleared to
//   black first or wiped or slid in from the side are all one change. A busy room settles too:
//   what changes in it animates in place (the same cells frame after frame), where a room being
//   drawn changes a cell once or twice. A room drawn again whole after a lost life is the room.
//   A screen cleared to black keeping only what the room left showed (a status panel) is no
//   room, but one with another background is: rooms may differ only in colour.
// - Rooms are told apart by picture and by memory: a settled screen whose picture matches a
//   learned room is that room, unless the bytes that hold still while any room is shown and
//   differ between rooms of different pictures (the game's room variable and what it derives
//   from it) say it is another room that looks the same. Then it is a new room. Only a byte
//   whose value no learned room holds says so (another room's variable takes a value of its
//   own; a byte that tells how the room was entered, such as the player's respawn point, often
//   repeats another room's), and the bytes just below the stack pointer never do: they are what
//   the last calls left behind, and hold still only by chance. A walk into a picture matching the
//   room that the walks so far place beside the room left (on the grid they make) is that room,
//   whatever memory says: a room entered again by a new way is one the game keeps other entry
//   values for.
// - What moves in a room (sprites, counters) is left out of its picture: cells seen changing
//   while it is shown. Of the frames in which it settled, only cells that changed more than once
//   or went back to the background count: a cell drawn once as the room settles is part of it,
//   so a sparse room still being drawn keeps its few blocks.
// - Numbers: 0 is the screen shown when learning starts, then 1, 2, ... in the order first
//   entered. A forgotten room's number is not given again.
// - The exit side: the player is what moves while the controls are held. A change of room is a
//   walk when the same controls were held on both sides of it and something moving came near a
//   side S of the play area in the room left and near the opposite side in the room entered,
//   across from where it left (at the same height for a walk left or right, in the same column
//   for one up or down). The play area is where the rooms' pictures differ: a status panel or a
//   blank border that every room shares lies outside it, and what moves well outside it (a
//   timer bar, a scrolling message) is not the player. A player who walked into a room and
//   straight back out, before anything it did there could count, is taken where it came in. Which
//   side a walk went by is told by the controls held: each control's walks, taken together,
//   point to the side it walks to (the learner never assumes which keys a game uses), so the
//   sides of earlier walks are revised as more are seen. Any other change (a title or menu, a
//   restart after a lost life elsewhere) links nothing, and the room left shown in other colours
//   that way is a room only once it has held still for kHoldFrames: a lost life that flashes the
//   room in other colours and draws it again is the same room, no new one.
// - A new room's start state is the machine state of the frame on which it settled: fully drawn,
//   with the player inside.
// - Notices: a game whose whole screen changes frame after frame (scrolling games) cannot be
//   learned; a game whose screen never changes to another room has nothing learned.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "framework/jsw_map.h"

// In the order of AutoLayout's exit directions (0 left, 1 right, 2 up, 3 down).
enum class ExitSide : uint8_t { kLeft, kRight, kUp, kDown };

// Room `from` is left by its `side` into room `to`.
struct LearnedExit {
  int from = 0;
  int to = 0;
  ExitSide side = ExitSide::kLeft;
  bool operator==(const LearnedExit&) const = default;
};

// What one observed frame meant.
struct LearnEvent {
  enum class Kind : uint8_t {
    kNothing,           // still the same room, or between rooms
    kEnteredNewRoom,    // `room` was just learned (room 0 too, on the first settled frame)
    kEnteredKnownRoom,  // `room` is a learned room, entered again
  };
  Kind kind = Kind::kNothing;
  // The learned number of the room now shown; -1 between rooms and before the first room.
  int room = -1;
  // Set when the room was reached by walking out of another one (the side as judged now; Exits()
  // may revise it as more walks are seen, so rebuild a layout from Exits(), not from events).
  std::optional<LearnedExit> exit;
  // Take this frame's machine state as `room`'s start state (set with kEnteredNewRoom).
  bool capture_start_state = false;
  bool operator==(const LearnEvent&) const = default;
};

// A learned room.
struct LearnedRoom {
  int number = 0;
  uint32_t first_frame = 0;  // the frame number of the Observe call on which it was learned
  bool operator==(const LearnedRoom&) const = default;
};

// Copyable; the const members may be called from several threads at once, never while Observe,
// Forget, UseRoomMemory or assignment runs. Memory: each learned room keeps its 48K of memory (the
// address space above the ROM on the frame it was learned, the frame its start state is taken
// from), its picture cell by cell and a few hundred bytes more; a caller keeping start states
// reads their memory from RoomMemory instead of keeping a copy.
class RoomLearner {
 public:
  // The notices, as shown to the user.
  static constexpr const char* kCannotLearnNotice =
      "The whole screen changes every frame: this game's rooms cannot be learned";
  static constexpr const char* kNothingLearnedNotice = "Nothing learned: the screen has not changed to another room";

  RoomLearner();

  // After each frame of the machine being played: its 64K address space as the processor sees it
  // (the screen at 0x4000; shorter spans are read as zeros beyond their end), the eight keyboard
  // half-rows held during the frame (bit clear = key held, as SpectrumGame::KeyboardRows gives
  // them), the Kempston joystick byte (bit set = pressed), the frame's number and, when known,
  // the processor's stack pointer at the end of the frame.
  LearnEvent Observe(std::span<const uint8_t> memory, const std::array<uint8_t, 8>& key_rows, uint8_t kempston,
                     uint32_t frame, std::optional<uint16_t> stack_pointer = std::nullopt);

  // Whether a machine whose address space is `memory` still shows learned room `room`: its
  // picture (outside the room's moving parts) and the room's memory key match. False for a room
  // not learned. For background tiles: one that no longer shows its room goes back to its start.
  bool StillShows(int room, std::span<const uint8_t> memory) const;

  // The learned rooms in number order (room 0 first).
  std::vector<LearnedRoom> Rooms() const;
  int RoomCount() const;
  // Whether anything beyond the starting screen has been learned.
  bool Learned() const { return RoomCount() > 1; }
  // The room the observed machine shows now; -1 between rooms.
  int CurrentRoom() const;
  // Every learned exit, in the order first walked; at most one per room and side (the first walk
  // out of a room by a side is the one kept).
  std::vector<LearnedExit> Exits() const;
  // The rooms and exits as AutoLayout takes them (room_t::exits keyed by ExitSide's value).
  map_t Map() const;
  // A number that changes whenever Map() would give something else (a room learned or
  // forgotten, an exit learned or its side revised): rebuild a layout when it changes.
  uint64_t MapRevision() const { return map_revision_; }
  // The screen (6912 bytes from 0x4000) the room was learned from; empty for a room not learned.
  std::vector<uint8_t> RoomScreen(int room) const;
  // The room's memory from 0x4000 to 0xFFFF (the screen first) as it was learned; empty for a
  // room not learned.
  std::span<const uint8_t> RoomMemory(int room) const;
  // Takes `memory` (0x4000 to 0xFFFF; shorter spans are read as zeros beyond their end) as the
  // room's memory from now on, for a start state read back from a file: the room's picture
  // follows it. Nothing for a room not learned.
  void UseRoomMemory(int room, std::span<const uint8_t> memory);

  // The bytes the learner holds for a learned room (its record and the memory it keeps of it);
  // 0 for a room not learned.
  size_t RoomBytes(int room) const;

  // kCannotLearnNotice, kNothingLearnedNotice, or nothing.
  std::optional<std::string> Notice() const;

  // Drops a room and its exits. Its number is not reused; if it is the room shown now, the
  // screen is learned again (as a new room) once it settles.
  void Forget(int room);

  // What the learner knows about its rooms, as a small file of its own; Load gives nothing for
  // bytes that are not such a file (damaged, truncated, another version).
  std::vector<uint8_t> Save() const;
  static std::optional<RoomLearner> Load(std::span<const uint8_t> bytes);

  // Thresholds, in character cells of the 32 x 24 screen.
  static constexpr int kCells = 768;
  static constexpr int kChangeCells = 96;     // a picture differing in more is another picture;
  static constexpr int kMinChangeCells = 24;  // in fewer, for a sparse room, the same one
  static constexpr int kNoiseCells = 96;      // at most this many cells change while a screen settles,
  static constexpr int kMaxNoiseCells = 300;  // or more in a busy game, up to this
  static constexpr int kSettleFrames = 10;    // ... over this many frames, not counting cells that
                                              // changed in three or more of them (animation in
                                              // place), up to kMaxNoiseCells changing in all
  static constexpr int kHoldFrames = 25;      // the room left in other colours, not walked into,
                                              // holds this long to be a new room
  static constexpr int kRedrawFrames = 100;   // frames of whole-screen change before "cannot be learned"
  static constexpr int kNothingFrames = 250;  // frames without a new room before "nothing learned"

 private:
  using CellSet = std::bitset<kCells>;
  // What one observed frame changed, kept for a few frames.
  struct FrameTrace {
    CellSet changed;
    uint64_t inputs = 0;  // 40 keys, then the five Kempston directions and fire
    uint32_t index = 0;   // count of observed frames before it
  };
  struct Room {
    LearnedRoom learned;
    int look = 0;                 // rooms of one look match each other's pictures
    std::vector<uint8_t> memory;  // 0x4000 to 0xFFFF when learned (the screen first)
    std::array<uint64_t, kCells> cells{};
    int content = 0;  // cells that are not its background
    CellSet moving;   // cells seen changing while the room was shown
  };
  static constexpr int kRamStart = 0x5B00;  // memory above the screen, where a game keeps its state
  static constexpr int kRamBytes = 0x10000 - kRamStart;
  static constexpr int kTrace = 24;      // frames of FrameTrace kept
  static constexpr int kDelay = 4;       // frames before a room's changes count as its own
  static constexpr int kStackScratch = 128;  // bytes below the stack pointer taken as scratch
  using RamSet = std::vector<uint64_t>;  // one bit per byte from kRamStart

  // `window`: the cells that changed over the settling frames; `moved`: those of them that move.
  LearnEvent Settle(std::span<const uint8_t> memory, const CellSet& window, const CellSet& moved,
                    uint64_t window_inputs);
  // A change of room that looked like walking: the rooms, the controls held on both sides of it
  // and, per side, how far the player was from that side before and from the opposite one after
  // (in thousandths of the screen).
  struct Walk {
    int from = 0;
    int to = 0;
    uint64_t inputs = 0;
    std::array<uint16_t, 4> scores{};
  };
  std::optional<Walk> WalkFrom(const CellSet& now_moving, uint64_t now_inputs) const;
  // A box of cells, its edges included.
  struct Area {
    int left = 0, right = 0, top = 0, bottom = 0;
  };
  Area PlayArea(const CellSet& now_moving) const;
  static std::pair<int, int> PlayAreaSpan(std::span<const int> differing, std::span<const int> furniture, int across);
  ExitSide SideOf(const Walk& walk) const;
  int RoomBeside(int from, ExitSide side) const;
  void RebuildExits();
  int PictureDistance(const Room& room, const std::array<uint64_t, kCells>& cells, const CellSet& ignore) const;
  int KeyDisagreements(const Room& room, std::span<const uint8_t> memory) const;
  bool AnotherRoomThan(const Room& room, std::span<const uint8_t> memory) const;
  bool Blank(const std::array<uint64_t, kCells>& cells) const;
  static bool Recoloured(const Room& room, const std::array<uint64_t, kCells>& cells);
  static uint64_t Dominant(const std::array<uint64_t, kCells>& cells);
  static int Content(const std::array<uint64_t, kCells>& cells);
  static int Tolerance(const Room& room);
  CellSet Ticking() const;
  void RebuildKey();
  const Room* Find(int number) const;
  // Sets a room's memory (from 0x4000) and the picture it shows.
  static void SetMemory(Room& room, std::span<const uint8_t> memory);

  std::vector<Room> rooms_;
  std::vector<Walk> walks_;
  std::vector<LearnedExit> exits_;  // from walks_, the first walk out of each room by each side
  int next_number_ = 0;
  uint64_t map_revision_ = 0;
  int looks_ = 0;
  // The frame as last observed: its display file and what each cell looks like.
  std::array<uint8_t, 6912> screen_{};
  std::array<uint64_t, kCells> cells_{};
  std::vector<uint8_t> ram_;
  uint32_t frames_ = 0;  // frames observed
  uint32_t frame_ = 0;   // the last one's number
  std::array<FrameTrace, kTrace> trace_{};
  // The memory bytes a frame changed, a 64-byte stretch at a time (only the stretches that
  // changed, and only bytes neither unstable nor shared yet).
  struct RamChange {
    uint32_t word = 0;  // the stretch, as an index of RamSet's words
    uint64_t bytes = 0;
  };
  std::array<std::vector<RamChange>, kDelay + 1> ram_changes_{};
  // Where play is: rooms_[current_] since frame stay_start_, or between rooms (-1) since
  // unsettled_since_.
  int current_ = -1;
  // The cells whose look differs from room number differs_room_'s picture, kept up to date cell by
  // cell as the screen changes (-1: none yet).
  CellSet differs_;
  int differs_room_ = -1;
  int from_ = -1;  // the number of the room left last
  uint32_t stay_start_ = 0;
  uint32_t unsettled_since_ = 0;
  // Between rooms: whether the screen is settled, since which frame, and whether Settle held it
  // back as a new room not walked into that has not held long enough.
  bool quiet_ = false;
  bool held_back_ = false;
  uint32_t quiet_since_ = 0;
  // As room from_ was left: what moved, what moved while controls were held, which controls
  // were held then, and which in its very last frames.
  CellSet left_moving_;
  CellSet left_moving_keyed_;
  // What moved as the room shown was walked into (none when it was not reached by walking).
  CellSet entered_moving_;
  uint64_t left_inputs_ = 0;
  uint64_t left_last_inputs_ = 0;
  // Across rooms: how often each cell changed while a room was shown (a cell changing in more
  // than one frame in twelve is a counter or the like, "ticking"), and the memory bytes that
  // changed while a room was shown or between two visits of one room (unstable) or that two rooms
  // of different looks share (shared). Neither set loses a byte, so a shared byte's changes are
  // no longer watched: it is out of the key for good.
  std::array<uint32_t, kCells> cell_changes_{};
  uint32_t shown_frames_ = 0;
  CellSet ticking_;  // Ticking() as of a few frames ago
  RamSet unstable_;
  RamSet shared_;
  std::vector<uint16_t> key_;  // the addresses that tell rooms apart: neither unstable nor shared
  static constexpr uint32_t kWatchWords = 4;  // RamSet words (of 64 bytes) compared at once
  std::vector<uint16_t> watched_;  // the first words of the stretches whose changes are looked for
  int busy_ = 0;               // the most cells a settled screen changed over kSettleFrames
  int whole_changes_ = 0;      // consecutive frames in which most of the screen changed
  bool cannot_learn_ = false;
};
