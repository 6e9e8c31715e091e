// Monty on the Run: the room byte at E315 drives play from room to room.
#include "modules/motr_game.h"

namespace {

// Loads Monty on the Run and lets six of its instructions steer the map. Load finishes the
// template's bytes and then installs the hooks from Tables. From there the start hook expands the
// map at room 1, the room-change hook passes the byte at E315 to MoveToRoomByte, and the three
// ending hooks collapse the map. The cheats, tile patches, panels and room grid are constant
// tables handed out on request.
const CheatSpec kCheats[] = {
    {"Infinite lives", {{0x879B, 0xB6}, {0x9D2D, 0xB6}}},
    {"Harmless enemies", {{0x8F9D, 0xC9}}},
    {"Harmless crushers", {{0x8689, 0xC9}}},
};

// C9 is the Z80's RET, so code entered at such an address returns at once. The writes to 8689 and
// 8F9D match those of the two Harmless cheats.
constexpr Poke kTilePatches[] = {
    {0xF68D, 0xC9}, {0xB0FE, 0xC9}, {0xACE2, 0x18}, {0x8689, 0xC9}, {0x9A51, 0xC9}, {0x8F9D, 0xC9}, {0x9B60, 0x00},
    {0x8E07, 0x00}, {0x8DFF, 0x00}, {0x8E27, 0x00}, {0x8E1F, 0x00}, {0x9BFA, 0x2A}, {0x9B9E, 0x2A},
};

constexpr Poke kLoadWrites[] = {
    {0x997F, 0xEE}, {0x99B6, 0x02}, {0x9983, 0x02}, {0x99DD, 0xEC}, {0x998A, 0xB0},
    {0x99F6, 0x20}, {0x998E, 0x20}, {0x9A0F, 0xAE}, {0x9B3B, 0x60},
};

// The lower strip ends at 184 + 8 = 192, the last line of the Spectrum's screen.
constexpr Panel kPanels[] = {{0, 0, 256, 16, 1}, {0, 184, 256, 8, 6}};

constexpr int32_t kStartRoom = 1;
constexpr uint16_t kRoomByte = 0xE315;

// Rooms by grid row and column; 0 is an empty cell (the game's rooms count from 1).
constexpr int8_t kLayout[6][19] = {
    {0, 0, 0, 0, 0, 0, 0, 36, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 48, 47, 0, 0, 0, 0, 35, 0, 0, 0, 0, 0, 0, 7, 8, 9, 10, 0},
    {46, 45, 40, 39, 38, 37, 33, 34, 0, 0, 0, 0, 0, 6, 5, 4, 3, 2, 1},
    {44, 43, 41, 42, 0, 0, 32, 0, 0, 28, 0, 0, 16, 13, 14, 15, 12, 11, 0},
    {0, 0, 0, 0, 0, 0, 31, 0, 27, 26, 25, 0, 17, 18, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 0, 30, 29, 24, 23, 22, 21, 19, 20, 0, 0, 0, 0, 0},
};

}  // namespace

MOTR_Game::MOTR_Game(std::string snapshot_name) : Spectrum48("Monty on the Run", std::move(snapshot_name)) {}

const ModuleTables& MOTR_Game::Tables() {
  // The table sits inside a member function because the handlers it names are private.
  static const HookSpec hooks[] = {
      {0x981D, 0x21, &MOTR_Game::OnStart},       // start
      {0x87C4, 0x3A, &MOTR_Game::OnRoomChange},  // room change: the new room is at E315
      {0x888A, 0x21, &ScreenReady},              // draw done
      {0x879E, 0xE1, &MOTR_Game::CollapseMap},   // game over
      {0xA963, 0xF3, &MOTR_Game::CollapseMap},   // quit
      {0xA56B, 0xCD, &MOTR_Game::CollapseMap},   // game won
  };
  // The tables hold spans, not copies, so the hook array has to be static as well.
  static const ModuleTables tables{hooks, kCheats, kTilePatches, kLoadWrites, kPanels};
  return tables;
}

void MOTR_Game::Load() {
  std::vector<uint8_t>& memory = LoadSnapshot(snapshot_name);
  // These writes come first because InstallHooks checks opcodes in this same memory.
  WritePokes(memory, kLoadWrites);

  InstallHooks(memory, Tables().hooks, this);
}

void MOTR_Game::OnStart(Tile& tile) { ExpandMap(tile, kStartRoom); }

void MOTR_Game::OnRoomChange(Tile& tile) { MoveToRoomByte(*this, tile, kRoomByte); }

std::vector<Cheat>& MOTR_Game::GetCheats() {
  // Built on the first call and returned by reference, so a changed cheat stays changed for later
  // callers.
  static std::vector<Cheat> cheats = MakeCheats(kCheats);
  return cheats;
}

void MOTR_Game::PatchTile(Tile& tile) { WritePokes(tile.memory, kTilePatches); }

std::optional<Layout> MOTR_Game::GetLayout() {
  static const Layout layout = [] {
    Layout rows;
    for (const auto& source : kLayout) {
      std::vector<std::optional<int32_t>>& row = rows.emplace_back();
      // Zero marks an empty cell here, whereas LayoutFromTable expects a negative number and would
      // turn 0 into a room.
      for (int8_t room : source) row.push_back(room == 0 ? std::nullopt : std::optional<int32_t>(room));
    }
    return rows;
  }();
  return layout;
}

std::optional<LayoutSpec> MOTR_Game::GetLayoutSpec() { return LayoutSpec{256, 160, 0, 0, 0, 16}; }

std::vector<Panel> MOTR_Game::GetPanels() { return {std::begin(kPanels), std::end(kPanels)}; }
