// T.L.L.: rooms are landscape offsets (the top-left character cell of each piece); the game's scroll
// position is the word at 7500.
#include "modules/tll_game.h"

#include "mapview/tile_view.h"
#include "modules/random_source.h"

namespace {

const CheatSpec kCheats[] = {
    {"Infinite lives", {{0x88BE, 0x00}}},
    {"Infinite fuel", {{0x8424, 0x00}}},
    {"Infinite time", {{0x840F, 0x00}}},
};

constexpr Poke kTilePatches[] = {{0x840F, 0x00}, {0x8424, 0x00}, {0x76E6, 0x3A}, {0x7D12, 0xC9}, {0x7D41, 0xC9}};

constexpr Panel kPanels[] = {{184, 0, 72, 176, 4}};

constexpr int32_t kMainArea = 0xA6B6;     // landscape words from here up
constexpr int32_t kLowerArea = 0x4F36;    // and below it, counted from here
constexpr int32_t kLandscapeWidth = 160;  // character cells

}  // namespace

TLL_Game::TLL_Game(std::string snapshot_name) : Spectrum48("T.L.L.", std::move(snapshot_name)) {}

const ModuleTables& TLL_Game::Tables() {
  static const HookSpec hooks[] = {
      {0x76C9, 0xCD, &TLL_Game::OnHoldScroll},       // hold the scroll position
      {0x7660, 0xC9, &TLL_Game::OnFrameDrawn},       // frame drawn
      {0x7A1F, 0xC9, &ScreenReady},                  // draw done
      {0x8D14, 0xC3, &TLL_Game::OnRestart},          // restart
      {0x76C0, 0xCD, &TLL_Game::OnStart},            // start
      {0x8A18, 0x18, &TLL_Game::CollapseMap},        // end of play
      {0x8962, 0xCD, &TLL_Game::CollapseMap},        // end of play
      {0x8C72, 0xCD, &TLL_Game::OnLandscapeChange},  // landscape change at (HL)
  };
  static const ModuleTables tables{hooks, kCheats, kTilePatches, {}, kPanels};
  return tables;
}

TLL_Game::MapPoint TLL_Game::ScrollPosition(uint16_t scroll_word) {
  const int32_t w = scroll_word;
  const int32_t b = w >= kMainArea ? w - kMainArea : w - kLowerArea;
  return {(b % kLandscapeWidth) * 8, (b / kLandscapeWidth) * 8};
}

uint16_t TLL_Game::HoldingScrollWord(int32_t room) { return static_cast<uint16_t>(room + kMainArea); }

bool TLL_Game::PlaceAtScroll(Tile& tile) {
  if (!Focused(*this, tile)) return false;
  const MapPoint at = ScrollPosition(ReadWord(*this, tile, kScrollWord));
  return PlaceTile(*this, tile, at.x, at.y);
}

void TLL_Game::Load() {
  std::vector<uint8_t>& memory = LoadSnapshot(snapshot_name);
  WriteRandomSeed(memory);
  InstallHooks(memory, Tables().hooks, this);
}

void TLL_Game::OnHoldScroll(Tile& tile) {
  if (!Focused(*this, tile)) WriteWord(*this, tile, kScrollWord, HoldingScrollWord(tile.map_room.room));
}

void TLL_Game::OnFrameDrawn(Tile& tile) {
  tile.screen_ready = true;
  if (!Focused(*this, tile) || !view) return;
  CaptureScreen(*view, tile, 100);
  if (PlaceAtScroll(tile)) view->KeepRoomVisible(tile.map_room.Bounds(), false);
}

// The game restarts by returning to the start routine, which expands the map again.
void TLL_Game::OnRestart(Tile& tile) {
  WriteWord(*this, tile, tile.cpu.sp, 0x76C0);
  CollapseMap(tile);
}

// Only the player's room queues work for the main thread; background rooms passing the start
// routine must not touch the task list from their workers.
void TLL_Game::OnStart(Tile& tile) {
  if (!Focused(*this, tile)) return;
  ExpandMap(tile, kStartRoom);
  CentreAfterExpansion(*this, [this](Tile& focused) { PlaceAtScroll(focused); });
}

// A byte of the landscape changed: every background piece under the player's screen gets it.
void TLL_Game::OnLandscapeChange(Tile& tile) {
  if (Focused(*this, tile)) CopyByteToOverlappingTiles(*this, tile, tile.cpu.hl);
}

std::vector<Cheat>& TLL_Game::GetCheats() {
  static std::vector<Cheat> cheats = MakeCheats(kCheats);
  return cheats;
}

void TLL_Game::PatchTile(Tile& tile) { WritePokes(tile.memory, kTilePatches); }

std::vector<MapRoom> TLL_Game::GetMap() {
  // Pieces are 23 cells wide and 22 tall; the landscape is 140 cell rows tall, so the last row
  // of pieces wraps round to its top. The right column and bottom row are cut to the landscape.
  std::vector<MapRoom> rooms =
      BuildGridMap(8, 8, 184, 176, 0, 0, 0, 16, [](int32_t column, int32_t row, MapRoom& room) {
        room.room = ((row * 22) % 140) * kLandscapeWidth + column * 23;
        if (column == 7) room.width -= 16;
        if (row == 7) room.height -= 120;
        return true;
      });
  rooms.push_back({kStartRoom, 0, 0, 184, 176, 0, 16});
  return rooms;
}

std::vector<Panel> TLL_Game::GetPanels() { return {std::begin(kPanels), std::end(kPanels)}; }
