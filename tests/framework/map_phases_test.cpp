// Map phases on a game without a processor: expansion and collapse tasks, moving play, and which
// tiles carry which cheats. (The same transitions driven by a real emulated game are tested with
// the Spectrum machines.)
#include <gtest/gtest.h>

#include <fstream>

#include "framework/game.h"
#include "mapview/tile_view.h"
#include "support/test_env.h"

namespace fs = std::filesystem;

namespace {

constexpr uint16_t kStateByte = 0x6000;  // which tile the state came from
constexpr uint16_t kPatchByte = 0x6001;  // set by PatchTile: a background room
constexpr uint16_t kCheatByte = 0x6002;

// Three rooms in a row, 256 pixels wide; the state is one marker byte.
class PhaseGame : public Game {
 public:
  PhaseGame() : Game("Phase Game", "Phase Game.sna") {}
  void Load() override {}
  MapRoom GetStartRoom() override { return {0, 0, 0, 256, 192, 0, 0}; }
  std::vector<Cheat>& GetCheats() override { return cheats; }
  void PatchTile(Tile& tile) override { tile.memory[kPatchByte] = 1; }
  Tile CreateTile(const MapRoom& room) override {
    Tile tile;
    tile.map_room = room;
    tile.memory.assign(65536, 0);
    tile.lock = std::make_unique<std::recursive_mutex>();
    return tile;
  }
  std::vector<MapRoom> GetMap() override { return map; }
  std::optional<LayoutSpec> GetLayoutSpec() override { return spec; }
  std::vector<Panel> GetPanels() override { return {{0, 176, 256, 16, 6}}; }
  void EndTileFrame(Tile& tile) override { tile.cpu.cycles = 70000; }
  void RunFrame() override {
    for (DeferredTask& task : deferred_tasks) task();
    deferred_tasks.clear();
  }
  uint8_t TemplateByte(uint16_t) override { return 0; }
  void InstallCodeHook(std::vector<uint8_t>&, uint16_t, uint8_t, CodeHook) override {}
  uint8_t DispatchCodeHook(uint16_t, Tile&) override { return 0; }
  void BuildMask(Tile&, std::span<const uint8_t>, std::span<uint8_t>) override {}
  void AttachView() override {}
  void CopyTileState(const Tile& from, Tile& to) override {
    if (from.map_room.room == to.map_room.room) return;
    TileState::Copy(from, to);
    to.screen_ready = false;
    to.started = false;
  }
  std::vector<ScreenPoint> GetMaskSeeds(const Tile&) override { return {}; }

  std::vector<Cheat> cheats{{"Lives", false, {{kCheatByte, 0xC9}}}};
  LayoutSpec spec{256, 192, 0, 0, 0, 0};
  std::vector<MapRoom> map{{1, 0, 0, 256, 192, 0, 0}, {2, 256, 0, 256, 192, 0, 0}, {3, 512, 0, 256, 192, 0, 0}};
};

class MapPhases : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::remove_all(test_env::UserDataFolder());
    game.view = std::make_shared<TileView>(nullptr, nullptr, 1.0f);
    game.view->pixel_width = 1920;
    game.view->pixel_height = 1080;
    game.Start(false);
    game.tiles[0].memory[kStateByte] = 0x42;
  }
  void TearDown() override { fs::remove_all(test_env::UserDataFolder()); }
  void Expand(int32_t room) {
    game.ExpandMap(game.tiles[0], room);
    game.RunFrame();
  }
  PhaseGame game;
};

TEST_F(MapPhases, ExpansionSeedsEveryRoomFromThePlayingState) {
  Expand(2);
  ASSERT_EQ(game.tiles.size(), 3u);
  EXPECT_EQ(game.active_room, 2);
  Tile& target = game.TileForRoom(2);
  EXPECT_EQ(target.memory[kStateByte], 0x42);
  EXPECT_EQ(target.memory[kPatchByte], 0);  // the focused room is not patched
  EXPECT_EQ(target.memory[kCheatByte], 0);  // and carries the user's choice (off)
  EXPECT_FALSE(target.screen_ready);
  for (int32_t room : {1, 3}) {
    Tile& tile = game.TileForRoom(room);
    EXPECT_EQ(tile.memory[kStateByte], 0x42) << room;
    EXPECT_EQ(tile.memory[kPatchByte], 1) << room;
    EXPECT_EQ(tile.memory[kCheatByte], 0xC9) << room;  // every cheat is in force in the background
    EXPECT_FALSE(tile.screen_ready) << room;
    EXPECT_FALSE(tile.started) << room;
  }
  EXPECT_EQ(game.view->panels, game.GetPanels());
  EXPECT_EQ(game.view->room_count, 3);
}

TEST_F(MapPhases, ALayoutFileTakesPrecedenceOverTheComputedMap) {
  fs::create_directories(test_env::UserDataFolder() / "layouts");
  std::ofstream(test_env::UserDataFolder() / "layouts" / "Phase Game.txt") << "03\n   02\n";
  Expand(3);
  ASSERT_EQ(game.tiles.size(), 2u);
  EXPECT_EQ(game.TileForRoom(3).map_room, (MapRoom{3, 0, 0, 256, 192, 0, 0}));
  EXPECT_EQ(game.TileForRoom(2).map_room, (MapRoom{2, 256, 192, 256, 192, 0, 0}));
}

// A layout file whose rooms would lie beyond the map's coordinates, or that is larger than any
// layout file, is treated as a malformed one: the game's own map is used and the file is left
// as it was.
TEST_F(MapPhases, LayoutFilesThatCannotBePlacedAreIgnored) {
  std::string wide_row;
  for (int c = 0; c < 8388607; ++c) wide_row += "   ";
  struct Case {
    const char* what;
    std::string text;
    int32_t cell_height = 192;
  } cases[] = {
      {"15,790,321 line feeds, then a room", std::string(15790321, '\n') + "00"},
      {"one line of 8,388,608 cells", wide_row + "00"},
      {"a room row beyond 2^30 pixels", "\n\n\n00\n", 1 << 29},
      {"a readable layout padded past 1 MB", "02" + std::string(1 << 20, ' ') + "\n"},
  };
  const fs::path file = test_env::UserDataFolder() / "layouts" / "Phase Game.txt";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PhaseGame fresh;
    fresh.spec.height = c.cell_height;
    fresh.Start(false);
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << c.text;
    fresh.ExpandMap(fresh.tiles[0], 2);
    fresh.RunFrame();
    ASSERT_EQ(fresh.tiles.size(), 3u);
    EXPECT_EQ(fresh.TileForRoom(3).map_room, (MapRoom{3, 512, 0, 256, 192, 0, 0}));
    EXPECT_EQ(fs::file_size(file), c.text.size());
  }
}

TEST_F(MapPhases, BackgroundTilesNeverMoveTheFocus) {
  Expand(2);
  Tile& background = game.TileForRoom(1);
  background.screen_ready = true;
  game.MoveToRoom(background, 3);
  EXPECT_EQ(game.active_room, 2);
  EXPECT_FALSE(background.screen_ready);  // cleared all the same
  game.ExpandMap(background, 3);
  game.CollapseMap(background);
  EXPECT_TRUE(game.deferred_tasks.empty());
  Tile& focused = game.TileForRoom(2);
  focused.screen_ready = true;
  game.MoveToRoom(focused, 2);  // its own room: only the flag changes
  EXPECT_EQ(game.active_room, 2);
  EXPECT_FALSE(focused.screen_ready);
}

TEST_F(MapPhases, MovingPlayCarriesTheStateAndTurnsTheOldRoomIntoBackground) {
  Expand(1);
  game.cheats[0].enabled = false;
  Tile& from = game.TileForRoom(1);
  from.memory[kStateByte] = 0x77;
  int before_calls = 0, after_calls = 0;
  game.MoveToRoom(
      from, 2, [&](Tile& to) { after_calls += to.memory[kStateByte] == 0x77; },
      [&](Tile& to) { before_calls += to.memory[kStateByte] == 0x42; });
  EXPECT_EQ(before_calls, 1);
  EXPECT_EQ(after_calls, 1);
  EXPECT_EQ(game.active_room, 2);
  Tile& to = game.TileForRoom(2);
  EXPECT_EQ(to.memory[kStateByte], 0x77);
  EXPECT_EQ(to.memory[kCheatByte], 0);  // the disabled cheat is not in force where the player is
  EXPECT_TRUE(to.active);
  EXPECT_EQ(from.memory[kPatchByte], 1);
  EXPECT_EQ(from.memory[kCheatByte], 0xC9);
  EXPECT_TRUE(game.view->dirty);
  EXPECT_THROW(game.MoveToRoom(to, 9), std::logic_error);
}

// Play moving to a room at least twice the destination's width or height away (either way) makes
// the view jump to it; a nearer one is only kept visible. At zoom 1 every room here is in view,
// so a camera that moves at all has jumped.
TEST_F(MapPhases, AMoveFarAwayJumpsTheView) {
  struct Case {
    MapRoom to;
    bool far;
  };
  const Case cases[] = {
      {{2, 512, 0, 256, 192, 0, 0}, true},  {{2, 511, 0, 256, 192, 0, 0}, false},
      {{2, -512, 0, 256, 192, 0, 0}, true}, {{2, -511, 0, 256, 192, 0, 0}, false},
      {{2, 0, 384, 256, 192, 0, 0}, true},  {{2, 0, 383, 256, 192, 0, 0}, false},
      {{2, 0, -384, 256, 192, 0, 0}, true}, {{2, 300, 300, 256, 192, 0, 0}, false},
      {{2, 256, 0, 128, 192, 0, 0}, true},  // twice the destination's own width
      {{2, 0, 192, 256, 96, 0, 0}, true},
  };
  for (const Case& c : cases) {
    game.map = {{1, 0, 0, 256, 192, 0, 0}, c.to};
    Expand(1);
    TileView& view = *game.view;
    view.zoom_value = SmoothValue{1.0f, 1.0f};
    view.CenterOnRoom(game.TileForRoom(1).map_room.Bounds(), true);
    const float x = view.x_value.target, y = view.y_value.target;
    game.MoveToRoom(game.TileForRoom(1), 2);
    ASSERT_EQ(game.active_room, 2);
    const bool moved = view.x_value.target != x || view.y_value.target != y;
    EXPECT_EQ(moved, c.far) << c.to.x << "," << c.to.y << " " << c.to.width << "x" << c.to.height;
    EXPECT_FALSE(game.jump_view);
    game.CollapseMap(game.TileForRoom(2));
    game.RunFrame();
  }
}

TEST_F(MapPhases, CollapseKeepsTheRoomNumberWhereTheGameEnded) {
  Expand(1);
  game.MoveToRoom(game.TileForRoom(1), 3);
  game.TileForRoom(3).memory[kStateByte] = 0x55;
  game.CollapseMap(game.TileForRoom(3));
  game.RunFrame();
  ASSERT_EQ(game.tiles.size(), 1u);
  EXPECT_EQ(game.active_room, 3);
  EXPECT_EQ(game.tiles[0].map_room, (MapRoom{3, 0, 0, 256, 192, 0, 0}));
  EXPECT_EQ(game.tiles[0].memory[kStateByte], 0x55);
  EXPECT_TRUE(game.view->panels.empty());
}

TEST_F(MapPhases, AQueuedChangeWhoseMapWasRebuiltIsDropped) {
  // Two map changes asked for in one frame: the second one's tile no longer exists.
  game.ExpandMap(game.tiles[0], 2);
  game.CollapseMap(game.tiles[0]);
  game.RunFrame();
  EXPECT_EQ(game.tiles.size(), 3u);
  EXPECT_EQ(game.active_room, 2);
}

}  // namespace
