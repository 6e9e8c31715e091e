// Crystal Caverns through the whole framework, headless: the shipped snapshot and ROM from the
// build's data folder, the real scheduler on all cores, keys through pressed_keys.
#include "modules/cc_game.h"

#include <SDL3/SDL_scancode.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "crystal_caverns_symbols.h"
#include "mapview/tile_view.h"
#include "support/error_of.h"
#include "support/screen_text.h"

namespace cc = crystal_caverns;

namespace {

class CrystalCavernsGame : public ::testing::Test {
 protected:
  void SetUp() override {
    game = std::make_shared<CC_Game>();
    game->view = std::make_shared<TileView>(nullptr, nullptr, 1.0f);
    game->view->pixel_width = 1920;
    game->view->pixel_height = 1080;
    game->AttachView();
    game->Start(false);
    for (Cheat& cheat : game->GetCheats()) cheat.enabled = false;
  }
  void Frames(int n, std::vector<int32_t> keys = {}) {
    game->pressed_keys = std::move(keys);
    for (int i = 0; i < n; ++i) game->RunFrame();
    game->pressed_keys.clear();
  }
  Tile& Focused() { return game->TileForRoom(game->active_room); }
  bool AllReady() {
    return std::all_of(game->tiles.begin(), game->tiles.end(), [](const Tile& t) { return t.screen_ready; });
  }
  // Starts play from the title and lets every room draw itself. The game spends its first
  // frames preparing its sprites and then waits for SPACE to be up before it takes a press.
  void StartPlay() {
    Frames(20);
    for (int i = 0; i < 20 && game->tiles.size() == 1; ++i) Frames(1, {SDL_SCANCODE_SPACE});
    ASSERT_GT(game->tiles.size(), 1u);
    // The whole map in the window, so that every room keeps running.
    game->view->SetZoom(1.0f, TileView::kNoPivot, TileView::kNoPivot, true);
    game->view->CenterOn(608, 320, true);
    for (int i = 0; i < 10 && !AllReady(); ++i) Frames(1);
    ASSERT_TRUE(AllReady());
  }
  std::string PanelText(const Tile& tile) {
    std::string text;
    for (int row = cc::kPanelY / 8; row < (cc::kPanelY + cc::kPanelHeight) / 8; ++row)
      text += ScreenText(tile.memory, row, cc::kFont) + "\n";
    return text;
  }

  std::shared_ptr<CC_Game> game;
};

TEST_F(CrystalCavernsGame, MapHasEveryRoomOnItsGridWithHolesAndTheWideHall) {
  std::vector<MapRoom> rooms = game->GetMap();
  EXPECT_EQ(rooms.size(), 22u);
  std::set<int32_t> numbers;
  for (const MapRoom& room : rooms) numbers.insert(room.room);
  EXPECT_FALSE(numbers.count(2));
  EXPECT_FALSE(numbers.count(15));
  auto find = [&](int32_t number) { return *std::find_if(rooms.begin(), rooms.end(), [&](auto& r) { return r.room == number; }); };
  EXPECT_EQ(find(7), (MapRoom{7, 192, 160, 192, 160, 32, 0}));
  EXPECT_EQ(find(5), (MapRoom{5, 960, 0, 256, 160, 0, 0}));
  EXPECT_EQ(find(23), (MapRoom{23, 960, 480, 192, 160, 32, 0}));
  EXPECT_EQ(game->GetPanels(), (std::vector<Panel>{{0, 160, 256, 32, 6}}));
}

TEST_F(CrystalCavernsGame, TitleThenEveryRoomAliveInItsOwnTile) {
  Frames(10);
  ASSERT_EQ(game->tiles.size(), 1u);
  std::string title;
  for (int row = 0; row < 24; ++row) title += ScreenText(game->tiles[0].memory, row, cc::kFont);
  EXPECT_NE(title.find("PRESS SPACE"), std::string::npos) << title;

  StartPlay();
  ASSERT_EQ(game->tiles.size(), 22u);
  EXPECT_EQ(game->active_room, cc::kStartRoom);
  EXPECT_EQ(game->view->panels, game->GetPanels());
  std::set<std::string> names;
  for (Tile& tile : game->tiles) {
    EXPECT_EQ(tile.memory[cc::kCurrentRoom], tile.map_room.room) << tile.map_room.room;
    bool focused = tile.map_room.room == game->active_room;
    EXPECT_EQ(tile.memory[cc::kPlayerEnabled], focused ? 1 : 0) << tile.map_room.room;
    EXPECT_EQ(tile.memory[cc::kInputEnabled], focused ? 1 : 0) << tile.map_room.room;
    names.insert(PanelText(tile));
  }
  EXPECT_EQ(names.size(), 22u) << "every room shows its own name in its panel";
  // Background rooms stay alive: their enemies move.
  Tile& background = game->TileForRoom(0);
  std::vector<uint8_t> before(background.memory.begin() + 0x4000, background.memory.begin() + 0x5800);
  Frames(10);
  EXPECT_NE(std::vector<uint8_t>(background.memory.begin() + 0x4000, background.memory.begin() + 0x5800), before);
}

TEST_F(CrystalCavernsGame, WalkingOutMovesPlayAndTheRoomLeftBehindKeepsItsOwnRoom) {
  StartPlay();
  // Walk left (O) out of the start room into room 6.
  int frames = 0;
  while (game->active_room == cc::kStartRoom && frames++ < 400) Frames(1, {SDL_SCANCODE_O});
  ASSERT_EQ(game->active_room, 6) << "after " << frames << " frames";
  Tile& left_behind = game->TileForRoom(cc::kStartRoom);
  EXPECT_EQ(left_behind.memory[cc::kPlayerEnabled], 0);  // it has become a background room
  EXPECT_EQ(Focused().memory[cc::kPlayerEnabled], 1);
  for (int i = 0; i < 10 && !AllReady(); ++i) Frames(1);
  Frames(5);
  EXPECT_EQ(Focused().memory[cc::kCurrentRoom], 6);
  EXPECT_EQ(left_behind.memory[cc::kCurrentRoom], cc::kStartRoom);
}

TEST_F(CrystalCavernsGame, ACrystalTakenInTheFocusedRoomIsTakenEverywhere) {
  StartPlay();
  Tile& focused = Focused();
  focused.memory[cc::kCrystalTable + cc::kStartRoom] = 1;
  focused.memory[cc::kCrystalTable + 12] = 1;
  Frames(3);
  for (Tile& tile : game->tiles) {
    EXPECT_EQ(tile.memory[cc::kCrystalTable + 12], 1) << tile.map_room.room;
    EXPECT_NE(PanelText(tile).find("02/22"), std::string::npos) << tile.map_room.room << "\n" << PanelText(tile);
  }
}

TEST_F(CrystalCavernsGame, LosingCollapsesToOneTileInTheRoomWhereItEnded) {
  StartPlay();
  Focused().memory[cc::kPlayState] = 1;  // lost
  Frames(3);
  ASSERT_EQ(game->tiles.size(), 1u);
  EXPECT_EQ(game->active_room, cc::kStartRoom);
  EXPECT_TRUE(game->view->panels.empty());
  // Back on the title, a new game opens the map again.
  for (int i = 0; i < 300 && game->tiles.size() == 1; ++i) Frames(1, i % 20 < 10 ? std::vector<int32_t>{SDL_SCANCODE_SPACE} : std::vector<int32_t>{});
  EXPECT_EQ(game->tiles.size(), 22u);
}

TEST_F(CrystalCavernsGame, ASnapshotWithAChangedHookPointIsRefused) {
  ASSERT_EQ(game->memory_template[cc::kRoomChange], z80::kHookOpcode);  // hooked by Start
  // The same snapshot with one hooked instruction's opcode changed is refused as a whole.
  struct Broken : CC_Game {
    std::vector<uint8_t>& LoadSnapshot(const std::string& name) override {
      std::vector<uint8_t>& loaded = CC_Game::LoadSnapshot(name);
      loaded[crystal_caverns::kDrawDone] ^= 0x01;
      return loaded;
    }
  } broken;
  EXPECT_EQ(ErrorOf<std::runtime_error>([&] { broken.Load(); }), "incompatible code hook");
}

}  // namespace
