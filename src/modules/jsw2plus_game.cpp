// Jet Set Willy II+: hooks, cheat and the drawn map of the extended sequel.
#include "modules/jsw2plus_game.h"

#include <array>

#include "framework/tile.h"
#include "modules/jsw_readers.h"

namespace {

constexpr uint16_t kCurrentRoom = 0x5082;
constexpr uint16_t kRoomState = 0x5080;
constexpr uint16_t kBackgroundSkipFlag = 0x519E;  // bit 7 chooses the return path background rooms take
constexpr int32_t kStartRoom = 108;
// A room the game needs kept up to date with the focused room's state (re-seeded after every
// drawing of the focused room).
constexpr int32_t kSeededRoom = 108;
// Play arriving in this room with its state byte at 1 gets it set to 3.
constexpr int32_t kStateRoom = 139;
constexpr uint16_t kRoomChange = 0x7994;

const std::array<CheatSpec, 1> kCheats = {{
    {"Infinite lives", {{0x7F16, 0xB6}}},
}};

constexpr std::array<Poke, 3> kLoadWrites = {{{0x7A6D, 0xC3}, {0x7E72, 0x01}, {0x7E7C, 0x7A}}};
constexpr std::array<Panel, 1> kPanels = {{{0, 152, 256, 40, 6}}};

}  // namespace

JSW2Plus_Game::JSW2Plus_Game(std::string snapshot_name) : Spectrum48("Jet Set Willy II+", std::move(snapshot_name)) {}

const ModuleTables& JSW2Plus_Game::Tables() {
  static const HookSpec hooks[] = {
      {0x7959, 0xCD, &JSW2Plus_Game::OnStart},       // start of play
      {0x7F1A, 0xC1, &JSW2Plus_Game::CollapseMap},   // game over
      {0x78E9, 0x21, &JSW2Plus_Game::CollapseMap},   // quit
      {0x7994, 0xCD, &JSW2Plus_Game::OnRoomChange},  // room change
      {0x799D, 0xCD, &JSW2Plus_Game::OnRoomDrawn},   // room drawn
      {0x7A07, 0xCD, &JSW2Plus_Game::OnMainLoop},    // main loop
  };
  static const ModuleTables tables{hooks, kCheats, {}, kLoadWrites, kPanels};
  return tables;
}

void JSW2Plus_Game::Load() {
  std::vector<uint8_t>& memory = LoadSnapshot(snapshot_name);
  WritePokes(memory, kLoadWrites);

  InstallHooks(memory, Tables().hooks, this);
}

void JSW2Plus_Game::OnStart(Tile& tile) { ExpandMap(tile, kStartRoom); }

void JSW2Plus_Game::OnRoomChange(Tile& tile) {
  MoveToRoomByte(*this, tile, kCurrentRoom, [](Tile& destination) {
    if (destination.map_room.room == kStateRoom && destination.memory[kRoomState] == 1) {
      destination.memory[kRoomState] = 3;
    }
  });
}

void JSW2Plus_Game::OnRoomDrawn(Tile& tile) {
  tile.screen_ready = true;
  CopyToRoom(tile, kSeededRoom, [](Tile& seeded) {
    seeded.memory[kCurrentRoom] = static_cast<uint8_t>(seeded.map_room.room);
    seeded.cpu.pc = kRoomChange;
  });
}

// Background rooms skip the main loop's call: they return into the game's own chain of routines
// as if the player had done nothing, by building that chain of return addresses on the stack.
void JSW2Plus_Game::OnMainLoop(Tile& tile) {
  if (Focused(*this, tile)) return;
  tile.cpu.pc = static_cast<uint16_t>(tile.cpu.pc + 3);
  tile.memory[kRoomState] = 8;
  Push(tile, tile.cpu.pc);
  Push(tile, 0x7AA4);
  Push(tile, 0x96CC);
  Push(tile, 0x80C7);
  uint16_t next = 0x88C6;
  if (tile.memory[kBackgroundSkipFlag] & 0x80) {
    Push(tile, 0x88C6);
    next = 0x927A;
  }
  Push(tile, next);
  tile.cpu.pc = 0x89F4;
}

void JSW2Plus_Game::Push(Tile& tile, uint16_t word) {
  tile.cpu.sp = static_cast<uint16_t>(tile.cpu.sp - 2);
  WriteWord(*this, tile, tile.cpu.sp, word);
}

std::vector<Cheat>& JSW2Plus_Game::GetCheats() {
  static std::vector<Cheat> cheats = MakeCheats(kCheats);
  return cheats;
}

void JSW2Plus_Game::PatchTile(Tile&) {}

std::optional<Layout> JSW2Plus_Game::GetLayout() {
  static const Layout layout =
      JswLayout(17, 27,
                {
                    {0, 17, {115, 116, 117, 118}},
                    {1, 7, {96, 97, 98, 99, 100, 101, 102, 103}},
                    {1, 17, {114}},
                    {2, 4, {94}},
                    {2, 10, {104, 105}},
                    {2, 17, {113}},
                    {3, 0, {89, 90, 91, 92, 93, 139, 140, 141}},
                    {3, 10, {106, 107, 108, 138, 109, 110, 111, 112, 134, 135, 136, 137}},
                    {4, 4, {95}},
                    {4, 7, {142}},
                    {4, 14, {119}},
                    {5, 7, {145}},
                    {5, 14, {48}},
                    {5, 16, {68}},
                    {5, 19, {120, 121, 122, 123, 124, 125, 126, 127}},
                    {6, 7, {143, 144, 146}},
                    {6, 11, {45, 18, 17, 16, 15, 14, 42}},
                    {6, 22, {128, 129}},
                    {7, 10, {41, 40, 39, 60, 38, 61, 37, 36}},
                    {8, 8, {54, 53, 35, 34, 33, 32, 62, 63, 31, 30, 133}},
                    {9, 8, {52, 51, 70, 29, 28, 26, 64, 65, 25, 24}},
                    {9, 19, {130, 13, 12}},
                    {10, 8, {50, 49, 23, 22, 21, 20, 66, 67, 19, 58, 11, 10, 9, 8, 7}},
                    {11, 3, {80, 79, 55, 56, 27, 47, 46, 57, 71, 72, 73, 74, 75, 76, 77, 78, 5, 4, 3, 2, 1, 69, 0}},
                    {12, 12, {81, 82, 83, 84, 85}},
                    {12, 19, {59, 43, 44}},
                    {13, 16, {86, 87}},
                    {13, 19, {6}},
                    {14, 17, {88}},
                    {15, 17, {131}},
                    {16, 17, {132}},
                });
  return layout;
}

std::optional<LayoutSpec> JSW2Plus_Game::GetLayoutSpec() { return LayoutSpec{256, 136, 0, 0, 0, 0}; }

std::vector<Panel> JSW2Plus_Game::GetPanels() { return {kPanels.begin(), kPanels.end()}; }
