// Atic Atac: the room is taken from register A where the game stores it, and one 16-bit game value
// is kept the same in every room.
#include "modules/agc_game.h"

#include "mapview/tile_view.h"
#include "modules/random_source.h"

namespace {

const CheatSpec kCheats[] = {
    {"Infinite lives", {{0x8EA7, 0x00}}},
    {"Infinite energy", {{0x8E86, 0x3E}, {0x8E87, 0xF0}}},
    {"Open any door", {{0x9233, 0x3A}}},
    {"Use any secret passage", {{0x9435, 0x3E}}},
};

constexpr Poke kTilePatches[] = {
    {0xEA90, 0x31}, {0x8CB7, 0xC9}, {0x83FC, 0xC9}, {0x8C69, 0x3E}, {0x89C0, 0xC3}, {0x8937, 0x18}, {0x7E78, 0x3A},
};

constexpr Poke kLoadWrites[] = {{0x6009, 0x00}, {0x9489, 0xC9}, {0x971F, 0xD3}};

constexpr Panel kPanels[] = {{192, 0, 64, 192, 4}};

constexpr uint16_t kSharedWord = 0xEA93;

// Rooms by grid row and column; -1 is an empty cell.
constexpr int16_t xx = -1;
// clang-format off
constexpr int16_t kLayout[18][19] = {
    { xx,  xx,  xx,  47,  xx, 127, 128,  xx,  xx,  xx,  xx, 115,  19,  20,  21,  22,  23,  xx,  xx},
    {117,  45,  46,  39,  xx, 129, 130, 135, 136,  xx,  xx,  xx,  18,  xx,  xx,  xx,  24,  xx,  xx},
    {118, 119, 120,  40,  xx,  xx,  xx, 139,  33,  32,  31,  xx,  17, 107, 108,   3,   2,   1,  xx},
    { xx,  44, 121,  xx,  xx,  xx,  xx, 140,  34,  38,  30,  xx,  16,  xx,  xx,   4,  25,   0, 142},
    {125,  43,  42,  41,  xx,  xx,  xx, 141,  35,  36,  37,  xx,  15, 109, 110,   5,   6,   7,  xx},
    {124, 123, 122, 126,  xx, 131, 132, 137, 138,  xx,  xx,  xx,  14,  xx,  xx,  xx,   8,  xx,  xx},
    { xx,  xx,  xx,  xx,  xx, 133, 134,  xx,  xx,  xx,  xx,  xx,  13,  12,  11,  10,   9,  xx,  xx},
    { xx,  xx,  xx,  xx,  xx,  xx,  xx,  xx,  xx,  xx,  xx,  xx, 111,  xx,  xx,  xx,  xx,  xx,  xx},
    { xx,  xx, 103,  xx,  xx, 104,  xx,  xx,  xx,  xx,  xx,  xx, 112,  xx,  xx,  xx,  xx,  xx,  xx},
    { xx, 105,  86,  87,  88,  89,  xx,  xx,  xx,  xx,  xx,  xx,  xx,  xx,  78,  79,  80,  82,  83},
    { xx,  xx,  90,  91,  92,  93,  xx,  xx, 116,  48,  84,  85,  76,  xx,  77,  xx,  81,  xx,  xx},
    { xx,  xx,  xx, 102,  xx,  xx,  xx,  xx,  xx,  49, 144,  xx,  75,  74,  72,  71,  70,  xx,  xx},
    { xx,  xx,  94,  95,  96,  97,  xx,  xx,  xx,  50, 145, 146, 147, 148,  73,  29,  67,  68,  69},
    { xx, 106,  98,  99, 100, 101,  27,  28,  xx,  51,  54,  55,  56,  58,  xx,  xx,  66,  xx,  xx},
    { xx,  xx,  xx,  xx,  xx,  xx,  26,  xx,  xx,  52,  xx,  xx,  57,  59,  61,  63,  64,  65,  xx},
    { xx,  xx,  xx,  xx,  xx,  xx,  xx,  xx,  xx,  53,  xx,  xx,  xx,  60,  62,  xx, 143,  xx,  xx},
    { xx,  xx,  xx,  xx,  xx,  xx,  xx,  xx,  xx, 114,  xx,  xx,  xx,  xx,  xx,  xx,  xx,  xx,  xx},
    { xx,  xx,  xx,  xx,  xx,  xx,  xx,  xx,  xx, 113,  xx,  xx,  xx,  xx,  xx,  xx,  xx,  xx,  xx},
};
// clang-format on

}  // namespace

AGC_Game::AGC_Game(std::string snapshot_name) : Spectrum48("Atic Atac", std::move(snapshot_name)) {}

const ModuleTables& AGC_Game::Tables() {
  static const HookSpec hooks[] = {
      {0x7D9A, 0xCD, &AGC_Game::OnStart},             // start
      {0x8C35, 0xCD, &AGC_Game::CollapseMap},         // game over
      {0x96EC, 0x21, &AGC_Game::CollapseMap},         // quit
      {0x911D, 0x32, &AGC_Game::OnRoomChange},        // room change: LD (nn),A
      {0x9451, 0x32, &AGC_Game::OnRoomChange},        // room change through a secret passage: LD (nn),A
      {0x7E55, 0x21, &ScreenReady},                   // draw done
      {0x973A, 0xCD, &AGC_Game::OnFullScreenBegins},  // a full-screen display begins
      {0x9771, 0xC3, &AGC_Game::OnFullScreenEnds},    // the full-screen display ends
      {0x882D, 0x0E, &AGC_Game::OnSharedWord},        // the shared word
  };
  static const ModuleTables tables{hooks, kCheats, kTilePatches, kLoadWrites, kPanels};
  return tables;
}

void AGC_Game::Load() {
  std::vector<uint8_t>& memory = LoadSnapshot(snapshot_name);
  WriteRandomFrameCounter(memory);
  WritePokes(memory, kLoadWrites);
  InstallHooks(memory, Tables().hooks, this);
}

void AGC_Game::OnStart(Tile& tile) { ExpandMap(tile, 0); }

// The game stores the new room from A; the hook moves play there and then hands the game the
// tile's own room, so that a background tile never leaves it.
void AGC_Game::OnRoomChange(Tile& tile) { MoveToRoomInA(*this, tile); }

// The full-screen displays belong to the player's room; a background room passing here must not
// take the view over.
void AGC_Game::OnFullScreenBegins(Tile& tile) {
  if (!view || !Focused(*this, tile)) return;
  view->single_room = true;
  view->dirty = true;
  view->CenterOnRoom(tile.map_room.Bounds(), true);
}

void AGC_Game::OnFullScreenEnds(Tile& tile) {
  if (!view || !Focused(*this, tile)) return;
  view->single_room = false;
  view->dirty = true;
}

void AGC_Game::OnSharedWord(Tile& tile) {
  if (Focused(*this, tile)) {
    shared_word.store(ReadWord(*this, tile, kSharedWord), std::memory_order_relaxed);
  } else {
    WriteWord(*this, tile, kSharedWord, shared_word.load(std::memory_order_relaxed));
  }
}

std::vector<Cheat>& AGC_Game::GetCheats() {
  static std::vector<Cheat> cheats = MakeCheats(kCheats);
  return cheats;
}

void AGC_Game::PatchTile(Tile& tile) { WritePokes(tile.memory, kTilePatches); }

std::optional<Layout> AGC_Game::GetLayout() {
  static const Layout layout = LayoutFromTable(kLayout);
  return layout;
}

std::optional<LayoutSpec> AGC_Game::GetLayoutSpec() { return LayoutSpec{192, 192, 0, 0, 0, 0}; }

void AGC_Game::AdjustMap(std::vector<MapRoom>& rooms) {
  for (MapRoom& room : rooms) {
    if (room.room == 102) room.x += 96;
    if (room.room == 112) room.x -= 32;
  }
}

std::vector<Panel> AGC_Game::GetPanels() { return {std::begin(kPanels), std::end(kPanels)}; }
