// Feud: a room number is ((row of 128 pixels) * 1024) | ((column of 256 pixels) * 8), the game's
// own map position as a 16-bit word at A88B. Background tiles keep that word at their room; the
// focused tile follows the player's position and seeds every room the game touched.
#include "modules/fe_game.h"

#include "machine/z80_registers.h"
#include "mapview/tile_view.h"

namespace {

const CheatSpec kCheats[] = {
    {"Infinite energy", {{0xADA8, 0x18}}},
    {"Own all spells", {{0xC000, 0x3E}, {0xC006, 0x18}}},
};

constexpr Poke kTilePatches[] = {{0xC30E, 0xC9}, {0xB30D, 0xC9}, {0xD1D7, 0xC9}, {0xC354, 0xA6},
                                 {0xB2E0, 0x18}, {0xADEE, 0x3A}, {0xADF5, 0x3A}};

constexpr Poke kLoadWrites[] = {{0xA37C, 0x3A}, {0xB0F1, 0x03}, {0xB104, 0x04}};

constexpr Panel kPanels[] = {{0, 128, 256, 64, 6}};

constexpr int32_t kStartRoom = 154;      // the roaming tile of the player, outside the grid's numbers
constexpr uint16_t kPosition = 0xA88B;   // map position, low byte x and high byte y in 32-pixel units
constexpr uint16_t kRoomFlags = 0xAA11;  // bit 0: the room must be drawn afresh
constexpr uint16_t kMapCells = 0x608D;   // the game's map of cells, 82 to a row
constexpr int32_t kCellsPerRow = 82;
constexpr int32_t kCaptureFrames = 10;

}  // namespace

FE_Game::FE_Game(std::string snapshot_name) : Spectrum48("Feud", std::move(snapshot_name)) {}

const ModuleTables& FE_Game::Tables() {
  static const HookSpec hooks[] = {
      {0xAD90, 0x31, &FE_Game::OnStart},             // start
      {0xBB17, 0x21, &FE_Game::OnPositionUsed},      // the map position is used
      {0xAE72, 0x3A, &FE_Game::OnDrawDone},          // draw done
      {0xAF0D, 0x06, &FE_Game::CollapseMap},         // game over
      {0xAD9F, 0xAF, &FE_Game::OnSeedTouchedRooms},  // the touched rooms are due for seeding
      {0xB805, 0xC1, &FE_Game::OnTouchAtPosition},   // a room is touched at map position D, E
      {0xB6E4, 0xCD, &FE_Game::OnTouchAtCell},       // a room is touched at map cell BC
  };
  static const ModuleTables tables{hooks, kCheats, kTilePatches, kLoadWrites, kPanels};
  return tables;
}

void FE_Game::Load() {
  std::vector<uint8_t>& memory = LoadSnapshot(snapshot_name);
  WritePokes(memory, kLoadWrites);
  InstallHooks(memory, Tables().hooks, this);
}

void FE_Game::OnStart(Tile& tile) { ExpandMap(tile, kStartRoom); }

void FE_Game::OnPositionUsed(Tile& tile) {
  if (!Focused(*this, tile)) WriteWord(*this, tile, kPosition, static_cast<uint16_t>(tile.map_room.room));
}

// The player's tile moves to the player's position; the captured picture covers the frames in
// which the game redraws after the move.
void FE_Game::OnDrawDone(Tile& tile) {
  tile.screen_ready = true;
  if (!Focused(*this, tile) || !view) return;
  CaptureScreen(*view, tile, kCaptureFrames);
  if (PlaceTile(*this, tile, tile.memory[kPosition] * 32, tile.memory[kPosition + 1] * 32)) {
    view->KeepRoomVisible(tile.map_room.Bounds(), false);
  }
}

void FE_Game::OnSeedTouchedRooms(Tile& tile) {
  if (!Focused(*this, tile)) return;
  std::set<int32_t> rooms;
  {
    std::lock_guard<std::mutex> guard(rooms_mutex);
    rooms.swap(touched_rooms);
  }
  for (int32_t room : rooms) {
    // The numbers come from the game's registers; one the map lacks is passed over.
    bool on_map = false;
    for (const Tile& t : tiles) on_map = on_map || t.map_room.room == room;
    if (!on_map) continue;
    CopyToRoom(tile, room, [this](Tile& to) {
      to.screen_ready = false;
      to.memory[kRoomFlags] |= 0x01;
      WriteWord(*this, to, kPosition, static_cast<uint16_t>(to.map_room.room));
    });
  }
  std::lock_guard<std::mutex> guard(rooms_mutex);
  touched_rooms.clear();
}

void FE_Game::OnTouchAtPosition(Tile& tile) {
  const int32_t d = z80::High(tile.cpu.de);
  const int32_t e = z80::Low(tile.cpu.de);
  Touch(((d / 4) * 1024) | (e & 0xF8));
}

void FE_Game::OnTouchAtCell(Tile& tile) {
  const int32_t t = static_cast<int32_t>(tile.cpu.bc) - kMapCells;
  const int32_t q = t / kCellsPerRow;
  const int32_t r = t - kCellsPerRow * q;
  Touch((((q + 1) / 4) * 1024) | (((r + 2) / 8) * 8));
}

void FE_Game::Touch(int32_t room) {
  std::lock_guard<std::mutex> guard(rooms_mutex);
  touched_rooms.insert(room);
}

std::vector<Cheat>& FE_Game::GetCheats() {
  static std::vector<Cheat> cheats = MakeCheats(kCheats);
  return cheats;
}

void FE_Game::PatchTile(Tile& tile) { WritePokes(tile.memory, kTilePatches); }

// The landscape's right and bottom edges cut the last column and row short; the player's own
// tile starts over the top-left room.
std::vector<MapRoom> FE_Game::GetMap() {
  std::vector<MapRoom> rooms = BuildGridMap(11, 14, 256, 128, 0, 0, 0, 0, [](int32_t col, int32_t row, MapRoom& room) {
    room.room = col * 8 + row * 1024;
    if (col == 10) room.width -= 64;
    if (row == 13) room.height -= 64;
    return true;
  });
  rooms.push_back({kStartRoom, 0, 0, 256, 128, 0, 0});
  return rooms;
}

std::vector<Panel> FE_Game::GetPanels() { return {std::begin(kPanels), std::end(kPanels)}; }
