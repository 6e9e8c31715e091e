// Jadefist: the room byte at FE03 drives play from room to room; when the game copies its state
// into another room, that room gets the focused tile's last settled state instead.
#include "modules/jf_game.h"

#include "machine/z80_registers.h"

namespace {

const CheatSpec kCheats[] = {
    {"Infinite lives", {{0xCA53, 0x00}}},
};

constexpr Poke kTilePatches[] = {
    {0xC3CB, 0xC9}, {0xD2F1, 0xC9}, {0xD4EC, 0xC9}, {0xD341, 0x18}, {0xDD0D, 0xC9},
};

constexpr Poke kLoadWrites[] = {{0xDAC8, 0xC9}};

constexpr Panel kPanels[] = {{256, 0, 256, 16, 6}};

constexpr int32_t kStartRoom = 0;
constexpr uint16_t kRoomByte = 0xFE03;

// Rooms by grid row and column; -1 is an empty cell.
constexpr int8_t xx = -1;
constexpr int8_t kLayout[4][8] = {
    {0, 1, 2, 9, 10, 11, xx, xx},
    {3, 4, 5, xx, xx, xx, xx, xx},
    {xx, xx, xx, 12, 13, 14, xx, xx},
    {6, 7, 8, 15, 16, 17, 18, 19},
};

}  // namespace

JF_Game::JF_Game(std::string snapshot_name) : Spectrum48("Jadefist", std::move(snapshot_name)) {}

const ModuleTables& JF_Game::Tables() {
  static const HookSpec hooks[] = {
      {0xC73C, 0x21, &JF_Game::OnStart},       // start
      {0xCAC0, 0x21, &JF_Game::CollapseMap},   // game over
      {0xC4BD, 0x3E, &JF_Game::CollapseMap},   // quit
      {0xDD6F, 0x21, &JF_Game::CollapseMap},   // game won
      {0xC16F, 0x3A, &JF_Game::OnRoomChange},  // room change: the new room is at FE03
      {0xC2AC, 0xAF, &ScreenReady},            // draw done
      {0xD5FB, 0xB8, &JF_Game::OnRoomSetUp},   // the game sets up room A
  };
  static const ModuleTables tables{hooks, kCheats, kTilePatches, kLoadWrites, kPanels};
  return tables;
}

void JF_Game::Load() {
  std::vector<uint8_t>& memory = LoadSnapshot(snapshot_name);
  WritePokes(memory, kLoadWrites);

  InstallHooks(memory, Tables().hooks, this);
}

void JF_Game::OnStart(Tile& tile) { ExpandMap(tile, kStartRoom); }

void JF_Game::OnRoomChange(Tile& tile) {
  MoveToRoomByte(*this, tile, kRoomByte);
  if (!Focused(*this, tile)) return;
  std::lock_guard<std::mutex> guard(saved_mutex);
  if (!saved_state) saved_state.emplace();
  saved_state->Capture(tile);  // same size every time: the buffer is reused
}

void JF_Game::OnRoomSetUp(Tile& tile) {
  const int32_t room = z80::A(tile.cpu);
  if (room == tile.map_room.room) return;
  const uint16_t hl = tile.cpu.hl;
  CopyToRoom(tile, room, [this, &tile, hl](Tile& to) {
    {
      std::lock_guard<std::mutex> guard(saved_mutex);
      if (saved_state) saved_state->Restore(to);
    }
    PatchTile(to);
    to.memory[hl] = tile.memory[hl];
  });
}

std::vector<Cheat>& JF_Game::GetCheats() {
  static std::vector<Cheat> cheats = MakeCheats(kCheats);
  return cheats;
}

void JF_Game::PatchTile(Tile& tile) { WritePokes(tile.memory, kTilePatches); }

std::optional<Layout> JF_Game::GetLayout() {
  static const Layout layout = LayoutFromTable(kLayout);
  return layout;
}

std::optional<LayoutSpec> JF_Game::GetLayoutSpec() { return LayoutSpec{256, 176, 0, 0, 0, 16}; }

// The game's rooms do not sit on one grid: the top and second rows are shifted left, and a few
// rooms sit lower or higher than their row.
void JF_Game::AdjustMap(std::vector<MapRoom>& rooms) {
  for (MapRoom& r : rooms) {
    if (r.y == 0) r.x -= 136;
    if (r.y == 176) r.x -= 64;
    if (r.room == 5) r.y += 24;
    if (r.room == 3) r.y += 104;
    if (r.room >= 6 && r.room <= 8) {
      r.x -= 64;
      r.y -= 72;
    }
    if (r.room > 11) r.y -= 72;
  }
}

std::vector<Panel> JF_Game::GetPanels() { return {std::begin(kPanels), std::end(kPanels)}; }
