// Wizard's Lair: the room about to be entered is the byte at B0DA.
#include "modules/wl_game.h"

#include "modules/random_source.h"

namespace {

// Hooks at fixed addresses in the game's code spread play over a map of rooms, each in its own
// tile. Load prepares the snapshot and installs them; after that the start of play opens the map,
// a room change moves play between tiles, and either end of play collapses it. The tiles share one
// saved state: OnRoomChange captures it from room 0 and OnEnterRoom254 puts it into room 254, both
// under room_0_mutex.
const CheatSpec kCheats[] = {
    {"Infinite lives", {{0xBB60, 0x00}}},     {"Infinite energy", {{0xBA89, 0x00}, {0xCB57, 0x00}}},
    {"Infinite weapons", {{0xC8DB, 0x00}}},   {"Infinite keys", {{0xB2C2, 0x11}, {0xB2C5, 0x00}}},
    {"No fatal creatures", {{0xBA64, 0x18}}}, {"No creature contact", {{0xBA0E, 0xC9}}},
    {"Always fast", {{0xC87D, 0x1E}}},
};

// C9 is the Z80's RET and 18 its unconditional JR. The BA0E entry is the same write as the "No
// creature contact" cheat.
constexpr Poke kTilePatches[] = {{0xDF71, 0x01}, {0xBC6A, 0x18}, {0xCB1B, 0x18}, {0xBA0E, 0xC9}, {0xBF6A, 0xC9}};

// Goes into the loaded snapshot, where kTilePatches go into a single tile's memory.
constexpr Poke kLoadWrites[] = {{0xC79A, 0xC9}};

constexpr Panel kPanels[] = {{0, 0, 256, 16, 1}, {240, 24, 16, 144, 4}};

// One byte is enough: the layout's rooms run from 0 to 255.
constexpr uint16_t kNextRoom = 0xB0DA;
constexpr uint16_t kRoom254Byte = 0xB0DC;  // comes from the player's state even in room 0's

// Rooms by grid row and column; xx is an empty cell.
constexpr int16_t xx = -1;
// clang-format off
constexpr int16_t kLayout[23][22] = {
    { xx,  xx,  xx,  xx,  xx,  xx,  xx,  xx,  xx, 114, 112, 110,  xx,  xx,  xx,  xx,  xx,  xx,  xx,  xx,  xx,  xx},
    { xx,  xx,  xx,  xx,  xx,  xx,  xx,  xx, 117, 115, 113, 111, 118,  xx,  xx,  xx,  xx,  xx, 130,  xx,  xx,  xx},
    { xx,  xx,  76,  xx,  xx,  xx,  xx, 107,  90,  84,  85,  86, 109,  96,  xx,  xx,  xx,  xx, 129,  xx,  xx,  xx},
    { xx,  73,  75,  74,  xx,  xx,  xx, 106,  80,  83,  91,  87, 104, 105,  xx,  xx,  xx, 128, 122, 119,  xx,  xx},
    { xx,  77,  xx,  69,  71,  xx,  xx,  93,  81,  82,  89,  88, 103, 102,  xx, 133, 120, 123, 125, 121, 131, 132},
    { xx,  79,  72,  66,  64,  63,  xx,  xx,  92,  99,  95, 100, 101,  xx,  xx, 144,  xx, 127, 124, 126,  xx,  xx},
    { xx,  78,  67,  62,  60,  57,  xx,  xx,  94,  97, 108,  98,  xx,  xx, 136, 137, 138,  xx, 134,  xx,  xx,  xx},
    { xx,  68,  65,  58,  xx,  55,  xx,  xx,  xx,  xx,  xx,  xx,  xx,  xx, 139, 140, 116,  xx, 135,  xx,  xx,  xx},
    { xx,  70,  xx,  59,  61,  56,  xx,  xx, 251, 249, 247,  xx,  xx,  xx, 143, 142, 141,  xx,  xx,  xx,  xx,  xx},
    { xx,  47,  49,  52,  54,  xx,  xx, 250, 252, 253, 243, 246,  xx,  xx,  xx,  xx,  xx,  xx,  xx,  xx,  xx,  xx},
    { xx,  48,  51,  50,  53,  xx,  xx, 226,  xx, 238, 239, 248, 245,  xx,  xx,  xx,  xx,  xx, 169, 151,  xx,  xx},
    { xx,  xx,  xx,  xx,  xx,  xx,  xx, 228, 233, 237, 235, 242, 244,  xx,  xx, 170, 168, 187, 167, 166, 165, 164},
    { xx,  23,  xx,  xx,  xx,  xx,  xx,  xx, 236, 234, 225, 254, 255,  xx, 171, 172, 173,  xx,  xx, 163, 162, 161},
    { xx,  24,  19,  11,  10,   9,   8,  xx,  xx, 232, 227, 240, 241,  xx, 174, 175, 176,  xx,  xx, 159, 158, 160},
    { 36,  25,  20,   4,   5,   6,   7,  xx,  xx, 230, 229, 231,  xx,  xx, 177, 178, 179,  xx,  xx, 145, 157, 156},
    { 41,  26,  21,   3,   2,   1,   0,  xx,  xx,  xx,  xx,  xx,  xx,  xx,  xx, 180, 154,  xx, 147, 146, 149, 155},
    { 42,  27,  22,  12,  13,  14,  15,  xx,  xx,  xx,  xx, 211,  xx,  xx,  xx, 181, 152, 185, 186, 148, 150, 153},
    { 43,  34,  35,  xx,  16,  17,  18,  xx,  xx,  xx, 210, 208, 194,  xx,  xx, 182, 183, 184,  xx,  xx,  xx,  xx},
    { 44,  45,  37,  xx,  28,  29,  30,  xx,  xx, 209, 207, 205, 213, 212,  xx,  xx,  xx,  xx,  xx,  xx,  xx,  xx},
    { 46,  xx,  38,  40,  31,  32,  33,  xx, 203, 192, 204, 206, 214, 223, 218,  xx,  xx,  xx,  xx,  xx,  xx,  xx},
    { xx,  xx,  xx,  39,  xx,  xx,  xx,  xx, 202, 190, 191, 188, 216, 215, 217,  xx,  xx,  xx,  xx,  xx,  xx,  xx},
    { xx,  xx,  xx,  xx,  xx,  xx,  xx,  xx, 201, 199, 193, 189, 224, 220, 219,  xx,  xx,  xx,  xx,  xx,  xx,  xx},
    { xx,  xx,  xx,  xx,  xx,  xx,  xx,  xx, 198, 200, 197, 195, 221, 196, 222,  xx,  xx,  xx,  xx,  xx,  xx,  xx},
};
// clang-format on

}  // namespace

WL_Game::WL_Game(std::string snapshot_name) : Spectrum48("Wizard's Lair", std::move(snapshot_name)) {}

const ModuleTables& WL_Game::Tables() {
  // The second value is the opcode at the address: CD is CALL, E1 POP HL, C3 JP. The table sits
  // inside a member function because the handlers it names are private.
  static const HookSpec hooks[] = {
      {0x66FA, 0xCD, &WL_Game::OnStart},         // start
      {0xB180, 0xCD, &WL_Game::OnRoomChange},    // room change
      {0xB19A, 0xCD, &ScreenReady},              // draw done
      {0x66FD, 0xCD, &WL_Game::CollapseMap},     // end of play
      {0x699B, 0xE1, &WL_Game::CollapseMap},     // end of play
      {0xB6A0, 0xC3, &WL_Game::OnEnterRoom254},  // entering room 254
  };
  static const ModuleTables tables{hooks, kCheats, kTilePatches, kLoadWrites, kPanels};
  return tables;
}

void WL_Game::Load() {
  // Keep this a reference: with a copy, the writes and hooks below would miss the game's own
  // memory.
  std::vector<uint8_t>& memory = LoadSnapshot(snapshot_name);
  WriteRandomFrameCounter(memory);
  WritePokes(memory, kLoadWrites);

  InstallHooks(memory, Tables().hooks, this);
}

// Room 0 is at row 15, column 6 of kLayout, counting from 0.
void WL_Game::OnStart(Tile& tile) { ExpandMap(tile, 0); }

void WL_Game::OnRoomChange(Tile& tile) {
  MoveToRoomByte(*this, tile, kNextRoom);
  // The tile keeps its own room number through the move, so this asks whether room 0's tile is the
  // one running, not whether room 0 is being entered. Other rooms return before taking the lock.
  if (tile.map_room.room != 0) return;
  std::lock_guard<std::mutex> guard(room_0_mutex);
  // Replaces the previous capture, and includes whatever the move has just changed in the tile.
  saved_room_0.Capture(tile);
}

void WL_Game::OnEnterRoom254(Tile& tile) {
  CopyToRoom(tile, 254, [this, &tile](Tile& room_254) {
    {
      // Before room 0 has ever been saved there is nothing to install: room 254 keeps the plain
      // copy of the player's state.
      std::lock_guard<std::mutex> guard(room_0_mutex);
      if (!saved_room_0.memory.empty()) {
        saved_room_0.Restore(room_254);
        // Cleared after Restore, so that nothing it brings back can leave them set: the state now
        // in the tile is room 0's, and room 254 has yet to be drawn.
        room_254.screen_ready = false;
        room_254.started = false;
      }
    }
    // Has to follow Restore, which would put room 0's saved byte here. With nothing saved, the
    // plain copy already holds this value.
    room_254.memory[kRoom254Byte] = tile.memory[kRoom254Byte];
  });
}

std::vector<Cheat>& WL_Game::GetCheats() {
  // One list for all instances, handed out by reference, so a cheat switched on stays on for the
  // next game object.
  static std::vector<Cheat> cheats = MakeCheats(kCheats);
  return cheats;
}

void WL_Game::PatchTile(Tile& tile) { WritePokes(tile.memory, kTilePatches); }

std::optional<Layout> WL_Game::GetLayout() {
  static const Layout layout = LayoutFromTable(kLayout);
  return layout;
}

// Rooms are 232 pixels wide, leaving out the right 24 of the screen's 256, where the second panel
// lies (240 to 255). Their 176 lines and the top panel's 16 make up the screen's 192.
std::optional<LayoutSpec> WL_Game::GetLayoutSpec() { return LayoutSpec{232, 176, 0, 0, 0, 16}; }

std::vector<Panel> WL_Game::GetPanels() { return {std::begin(kPanels), std::end(kPanels)}; }
