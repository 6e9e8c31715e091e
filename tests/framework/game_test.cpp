// The Game base: start, maps from layouts and grids, tile construction and room lookup.
#include "framework/game.h"

#include <gtest/gtest.h>

#include <fstream>

#include "framework/layout_file.h"
#include "mapview/tile_view.h"
#include "support/error_of.h"
#include "support/test_env.h"

namespace fs = std::filesystem;

namespace {

using Row = std::vector<std::optional<int32_t>>;

// A game with a 64K template memory and optional built-in layout, spec and cheats.
class TestGame : public Game {
 public:
  // The 0xAA fill makes writes visible: a byte that a cheat sets to 0x00 can't be mistaken for
  // memory nobody touched.
  TestGame() : Game("Test Game", "Test Game.sna") { memory_template.assign(65536, 0xAA); }

  // Counts calls, so a test can check that Start loads the game exactly once.
  void Load() override { ++loads; }
  MapRoom GetStartRoom() override { return {0, 0, 0, 256, 192, 0, 0}; }
  std::vector<Cheat>& GetCheats() override { return cheats; }
  void PatchTile(Tile&) override {}
  // The tile copies the whole template, so bytes a test puts in memory_template before Start
  // appear in the tile. The index is 0 for every tile made here; tests that expect 0, 1, 2
  // therefore depend on BuildTiles to number them.
  Tile CreateTile(const MapRoom& room) override {
    Tile tile;
    tile.map_room = room;
    tile.index = 0;
    tile.memory = memory_template;
    tile.lock = std::make_unique<std::recursive_mutex>();
    return tile;
  }
  // Empty until a test fills the field, which lets the same class stand for a game with or without
  // a built-in layout.
  std::optional<Layout> GetLayout() override { return layout; }
  std::optional<LayoutSpec> GetLayoutSpec() override { return spec; }
  std::vector<Panel> GetPanels() override { return {}; }
  void EndTileFrame(Tile&) override {}
  void RunFrame() override {}
  uint8_t TemplateByte(uint16_t address) override { return memory_template[address]; }
  void InstallCodeHook(std::vector<uint8_t>&, uint16_t, uint8_t, CodeHook) override {}
  uint8_t DispatchCodeHook(uint16_t, Tile&) override { return 0; }
  void BuildMask(Tile&, std::span<const uint8_t>, std::span<uint8_t>) override {}
  void AttachView() override {}
  void CopyTileState(const Tile&, Tile&) override {}
  std::vector<ScreenPoint> GetMaskSeeds(const Tile&) override { return {}; }

  std::vector<uint8_t> memory_template;
  std::optional<Layout> layout;
  std::optional<LayoutSpec> spec;
  std::vector<Cheat> cheats;
  int loads = 0;
};

// The requirements are checked in order: with neither present the missing layout is reported, and
// once there is a layout the missing spec is. LayoutToMap, called directly, makes the same demand
// for a spec.
TEST(Game, DefaultMapNeedsALayoutAndASpec) {
  TestGame game;
  EXPECT_EQ(ErrorOf<std::logic_error>([&] { game.GetMap(); }), "map or layout required");
  game.layout = Layout{Row{1}};
  EXPECT_EQ(ErrorOf<std::logic_error>([&] { game.GetMap(); }), "saveable layout requires layout spec");
  EXPECT_EQ(ErrorOf<std::logic_error>([&] { game.LayoutToMap(*game.layout); }),
            "saveable layout requires layout spec");
}

TEST(Game, EmptyCellsKeepTheirColumns) {
  TestGame game;
  game.layout = Layout{Row{5, std::nullopt, 7}, Row{}, Row{std::nullopt, 9}};
  game.spec = LayoutSpec{256, 128, 0, 8, 0, 64};
  std::vector<MapRoom> rooms = game.GetMap();
  // Positions come from the cell, not from a count of rooms: 7 is in column 2, so x = 2 * 256 =
  // 512. The empty middle row still takes its height, so 9 in row 2 gets y = 2 * (128 + 8) = 272.
  EXPECT_EQ(rooms, (std::vector<MapRoom>{{5, 0, 0, 256, 128, 0, 64},
                                         {7, 512, 0, 256, 128, 0, 64},
                                         {9, 256, 272, 256, 128, 0, 64}}));
}

TEST(Game, GridMapNumbersRowMajorAndFiltersMayChangeOrDropRooms) {
  // The filter gets the column, the row and the finished room, which it may edit in place;
  // returning false drops the room without renumbering those after it.
  std::vector<MapRoom> rooms = Game::BuildGridMap(3, 2, 32, 16, 2, 4, 8, 8, [](int32_t c, int32_t r, MapRoom& m) {
    if (c == 1 && r == 0) return false;
    if (c == 2 && r == 1) m.x += 100;
    return true;
  });
  ASSERT_EQ(rooms.size(), 5u);
  EXPECT_EQ(rooms[0], (MapRoom{0, 0, 0, 32, 16, 8, 8}));
  // Room 1 was dropped, so the second entry is room 2, at x = 2 * (32 + 2) = 68.
  EXPECT_EQ(rooms[1], (MapRoom{2, 68, 0, 32, 16, 8, 8}));
  // Room 5 is column 2 of row 1: x = 68 + 100 from the filter, y = 1 * (16 + 4) = 20.
  EXPECT_EQ(rooms[4], (MapRoom{5, 168, 20, 32, 16, 8, 8}));
  TestGame game;
  std::vector<MapRoom> none = Game::BuildGridMap(3, 2, 32, 16, 0, 0, 0, 0, [](int32_t, int32_t, MapRoom&) { return false; });
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(ErrorOf<std::invalid_argument>([&] { game.BuildTiles(none); }), "map has no rooms");
  EXPECT_TRUE(game.tiles.empty());
}

TEST(Game, TilesAreIndexedTheExtentIsPublishedAndTheEarlierTileWins) {
  TestGame game;
  game.view = std::make_shared<TileView>(nullptr, nullptr, 1.0f);
  // Room 0x5A is listed twice on purpose. Both copies get a tile and count in room_count, but
  // looking the number up must give the first.
  game.BuildTiles({{0x5A, -256, 0, 256, 136, 0, 0}, {3, 256, 136, 256, 136, 0, 0}, {0x5A, 0, 0, 256, 136, 0, 0}});
  ASSERT_EQ(game.tiles.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(game.tiles[i].index, i);
  EXPECT_EQ(game.view->map_bounds.x, -256);
  EXPECT_EQ(game.view->map_bounds.y, 0);
  // The rooms span x from -256 to 256 + 256 = 512, hence 768, and y from 0 to 136 + 136 = 272.
  EXPECT_EQ(game.view->map_bounds.width, 768);
  EXPECT_EQ(game.view->map_bounds.height, 272);
  EXPECT_EQ(game.view->room_count, 3);
  EXPECT_EQ(&game.TileForRoom(0x5A), &game.tiles[0]);
  // 90 + 1 is 0x5B; the message gives room numbers in hex.
  EXPECT_EQ(ErrorOf<std::logic_error>([&] { game.TileForRoom(90 + 1); }), "non-existent room 5b requested");
}

TEST(Game, StartAppliesEnabledCheatsAndRestoresDisabledOnes) {
  TestGame game;
  game.memory_template[0x8000] = 0x11;
  game.memory_template[0x8001] = 0x22;
  // The enabled cheat must replace the fill at 0x9000. The disabled one lists two addresses
  // holding different bytes, so a restore that mixed them up would fail.
  game.cheats = {{"Infinite lives", true, {{0x9000, 0x00}}}, {"Off", false, {{0x8000, 0x99}, {0x8001, 0x98}}}};
  game.Start(false);
  EXPECT_EQ(game.loads, 1);
  ASSERT_EQ(game.tiles.size(), 1u);
  EXPECT_EQ(game.tiles[0].map_room, (MapRoom{0, 0, 0, 256, 192, 0, 0}));
  EXPECT_EQ(game.tiles[0].memory[0x9000], 0x00);
  EXPECT_EQ(game.tiles[0].memory[0x8000], 0x11);
  EXPECT_EQ(game.tiles[0].memory[0x8001], 0x22);
  EXPECT_EQ(&game.TileForRoom(game.active_room), &game.tiles[0]);
}

// Clearing the user folder on both sides of each test keeps a layout left by an aborted run, or by
// another test, from deciding the result.
class GameLayoutReset : public ::testing::Test {
 protected:
  void SetUp() override { fs::remove_all(test_env::UserDataFolder()); }
  void TearDown() override { fs::remove_all(test_env::UserDataFolder()); }
  fs::path UserFile() const { return test_env::UserDataFolder() / "layouts" / "Test Game.txt"; }
};

TEST_F(GameLayoutReset, WithoutABuiltInLayoutNoFileIsTouched) {
  fs::create_directories(UserFile().parent_path());
  // The unnamed stream is destroyed at the end of the statement, so the file is closed and
  // complete before the game starts.
  std::ofstream(UserFile()) << "01\n";
  TestGame game;
  game.Start(true);
  EXPECT_EQ(ReadLayoutFile(UserFile()), (Layout{Row{1}}));
}

// The user's rooms and the built-in ones have no number in common, so the file read back shows
// which of them won.
TEST_F(GameLayoutReset, ReplacesTheUsersCopyWithTheBuiltInLayout) {
  fs::create_directories(UserFile().parent_path());
  std::ofstream(UserFile()) << "01 02\n";
  TestGame game;
  game.layout = Layout{Row{3, std::nullopt, 4}};
  game.Start(true);
  EXPECT_EQ(ReadLayoutFile(UserFile()), (Layout{Row{3, std::nullopt, 4}}));
  // Without reset the user's file is left as it is.
  std::ofstream(UserFile()) << "07\n";
  // A new game with yet another built-in layout: had Start(false) written anything, the file would
  // hold 3 instead of 7.
  TestGame again;
  again.layout = Layout{Row{3}};
  again.Start(false);
  EXPECT_EQ(ReadLayoutFile(UserFile()), (Layout{Row{7}}));
}

}  // namespace
