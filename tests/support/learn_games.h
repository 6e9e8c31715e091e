// The synthetic flip-screen games that the room learner and the learning game are tested on,
// assembled at build time from tests/support/learn_games/flip_game.asm in twenty variants. Each
// has six rooms on a grid (3 x 2 but for the 2 x 3 of kPanel and kNamed; room number = row * columns + column, the
// room variable in memory), a player walked one cell every second frame by its own four keys (or a
// Kempston joystick), an enemy pacing in every room and a counter on the bottom line that ticks
// every frame.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "support/snapshot_builder.h"

enum class LearnGame : uint8_t {
  kFlip,           // each room drawn in one frame; keys Q A O P
  kBlackThenRows,  // the screen cleared to black, then the room drawn two rows a frame; cursor keys 7 6 5 8
  kLookAlike,      // rooms 0 and 2 look exactly the same; keys K M Z X
  kSlide,          // the next room slides in from the side the player walks to; cursor keys
  kJoystick,       // black then rows, rooms 0 and 2 alike, walked by a Kempston joystick only
  kFalling,        // as kFlip, but with no key held the player falls
  kStill,          // the first room is drawn and the screen never changes again
  kRedraw,         // every frame recolours the whole screen
  kPanel,    // rooms of 14 rows over a status panel, on a 2 x 3 grid; the game keeps where the room
             // was entered (a screen address) while it is shown; keys Q A O P
  kNarrow,   // rooms of 24 columns by 16 rows, black either side, over a status panel; sliding; cursor keys
  kSparse,   // each room two small blocks on black, no walls; keys K M Z X
  kNamed,    // as kPanel (not keeping where a room was entered), with each room's name in the
             // panel's last row, and drawn as kBlackThenRows
  kTopPanel, // rooms of 16 rows under a status panel of 6 (and over one more row); sliding; a
             // Kempston joystick
  kBusy,     // as kFlip, with five rows of conveyor belts turning every frame in every room and a
             // flickering item
  kDeath,    // as kFlip, but touching the enemy loses a life: the play area inverted in colour for
             // 16 frames, black for 6, then the room again with the player where it came in; keys K M Z X
  kDeathBlack,  // as kDeath, but the play area goes black at once, for 30 frames; keys Q A O P
  kHue,      // every room the same blocks over the same pixels, differing only in the colours of
             // its floor or walls; drawn as kBlackThenRows
  kHueFlat,  // as kHue without the pixels, drawn in one frame; keys K M Z X
  kScroll,   // as kPanel, drawn as kBlackThenRows, with a message scrolling a pixel a frame and a
             // timer bar shrinking in the panel; keys K M Z X
  kTimer,    // as kFlip, with a timer bar shrinking in the row under the rooms; cursor keys
};

struct LearnGameFacts {
  std::string name;
  // SDL scancodes that walk left, right, up and down (in ExitSide's order); for the joystick
  // game, none: it walks by the Kempston bits kJoystickBits instead.
  std::array<int32_t, 4> keys{};
  bool joystick = false;
  uint16_t room_address = 0;      // the game's room variable
  uint16_t player_x_address = 0;  // the player's cell, column 0-30 and row 0-20
  uint16_t player_y_address = 0;
  uint16_t enemy_x_address = 0;  // the enemy's column; it paces rows enemy_row and enemy_row + 1
  uint16_t room_cells_address = 0;  // the room shown: one attribute per cell of its rows, no sprites
  int columns = 3, rows = 2;        // the grid
  int play_top = 0, play_rows = 22;  // the screen row the rooms start at, and their rows
                                     // (the player's and the rooms' rows count from play_top)
  int door_column = 15, door_row = 10;  // as kLearnGameDoorColumn and kLearnGameDoorRow
  int enemy_row = 17;
  // The room beside `room` on the grid, or -1 at its edge (`side` as ExitSide's value).
  int Neighbour(int room, int side) const;
};

// The Kempston joystick's bits for left, right, up and down.
inline constexpr std::array<uint8_t, 4> kJoystickBits = {0x02, 0x01, 0x08, 0x04};

inline constexpr int kLearnGameColumns = 3;
inline constexpr int kLearnGameRows = 2;
inline constexpr int kLearnGameRooms = kLearnGameColumns * kLearnGameRows;
// The 3 x 2 games' doorways: the player's column for the top and bottom ones, its row for the side ones.
inline constexpr int kLearnGameDoorColumn = 15;
inline constexpr int kLearnGameDoorRow = 10;
// Where the player starts, in room 0.
inline constexpr int kLearnGameStartColumn = 2;
inline constexpr int kLearnGameStartRow = 10;

const LearnGameFacts& FactsOf(LearnGame game);
// A 48K snapshot of the game about to start (code at 0x8000, interrupts off until it sets them up).
SnapshotBuilder LearnGameSnapshot(LearnGame game);
