// Whole synthetic games on the Jet Set Willy engine, found by the catalogue in the folders
// games/JSW48, games/JSW64 and games/JSW128 of the per-user data folder: they are listed and load,
// their maps come from the rooms' exits, starting with the layout reset writes the layout file, an
// edited layout file changes the map at the next expansion, and play moves between their rooms.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "browser/catalogue.h"
#include "framework/layout_file.h"
#include "jsw_games_test.h"
#include "modules/jsw128_game.h"
#include "modules/jsw48_game.h"
#include "modules/jsw64_game.h"
#include "support/test_env.h"

namespace {

namespace fs = std::filesystem;
using jsw_test::Engine;
using jsw_test::EngineRoom;

// Rooms 0 1 2 above 3 4, entered at 1; room 5 is named but no exit leads to it.
const std::vector<EngineRoom> kRooms48 = {
    {0, "West Wing", {0, 1, 0, 3}}, {1, "  The Hall  ", {0, 2, 1, 4}}, {2, "East Wing", {1, 2, 2, 2}},
    {3, "Cellar", {3, 4, 0, 3}},    {4, "Wine Store", {3, 4, 1, 4}},   {5, "Nowhere", {5, 5, 5, 5}},
};

// 128K: 1 2 above 3 ... with room 70 (bank 3) on its own and room 9 named by an exit but without a
// name of its own.
const std::vector<EngineRoom> kRooms128 = {
    {1, "Deck", {1, 2, 9, 1}},
    {2, "Bridge", {1, 2, 2, 3}},
    {3, "Hold", {3, 3, 2, 3}},
    {70, "Lifeboat", {70, 70, 70, 70}},
};

CatalogueRows EngineRows() {
  CatalogueRows rows;
  rows.folder_games = {{"games/JSW48", &MakeFolderGame<JSW48_Game>},
                       {"games/JSW128", &MakeFolderGame<JSW128_Game>},
                       {"games/JSW64", &MakeFolderGame<JSW64_Game>}};
  return rows;
}

class JswEngineGames : public ::testing::Test {
 protected:
  void SetUp() override {
    files_.push_back(
        jsw_test::WriteSnapshot("JSW48/Synthetic Willy.sna", jsw_test::EngineGame(Engine::k48, kRooms48, 1), false));
    SnapshotBuilder broken = jsw_test::ScannedEngine(Engine::k48);
    jsw_test::Clear(broken, 0x88FC, 11);
    files_.push_back(jsw_test::WriteSnapshot("JSW48/Broken Willy.sna", broken, false));
    files_.push_back(jsw_test::WriteSnapshot("JSW48/Shouting.SNA", jsw_test::ScannedEngine(Engine::k48), false));
    files_.push_back(
        jsw_test::WriteSnapshot("JSW64/Synthetic 64.sna", jsw_test::EngineGame(Engine::k64, kRooms128, 1), true));
    files_.push_back(
        jsw_test::WriteSnapshot("JSW128/Synthetic 128.sna", jsw_test::EngineGame(Engine::k128, kRooms128, 1), true));
    catalogue_ = GetGameEntries(EngineRows());
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(test_env::UserDataFolder() / "layouts", ignored);
  }

  std::shared_ptr<Game> Make(const std::string& title) {
    for (GameEntry& entry : catalogue_) {
      if (entry.title == title) return entry.factory();
    }
    ADD_FAILURE() << title << " is not in the catalogue";
    return nullptr;
  }

  // Runs displayed frames until `done` or `limit` frames.
  static bool RunUntil(Game& game, const std::function<bool()>& done, int limit = 200) {
    for (int frame = 0; frame < limit; ++frame) {
      if (done()) return true;
      game.RunFrame();
    }
    return done();
  }
  // Holds a key for one displayed frame, then lets go and runs a few more.
  static void Press(Game& game, int32_t key) {
    game.pressed_keys = {key};
    game.RunFrame();
    game.pressed_keys.clear();
    for (int k = 0; k < 3; ++k) game.RunFrame();
  }
  static void StartPlay(Game& game) {
    game.pressed_keys = {jsw_test::kKeySpace};
    ASSERT_TRUE(RunUntil(
        game, [&] { return game.tiles.size() > 1; }, 20))
        << "the start hook expands the map";
    game.pressed_keys.clear();
    for (int k = 0; k < 3; ++k) game.RunFrame();
  }

  static std::map<int32_t, MapRoom> Rooms(const Game& game) {
    std::map<int32_t, MapRoom> rooms;
    for (const Tile& tile : game.tiles) rooms[tile.map_room.room] = tile.map_room;
    return rooms;
  }

  // Every two-way pair of exits joins rooms that lie side by side in the exit's direction.
  static void ExpectTwoWayNeighboursAdjacent(const Game& game, const std::vector<EngineRoom>& rooms) {
    const std::map<int32_t, MapRoom> placed = Rooms(game);
    static constexpr int kDx[] = {-1, 1, 0, 0};
    static constexpr int kDy[] = {0, 0, -1, 1};
    static constexpr int kOpposite[] = {1, 0, 3, 2};
    int pairs = 0;
    for (const EngineRoom& r : rooms) {
      for (int d = 0; d < 4; ++d) {
        const uint8_t s = r.exits[d];
        auto back = std::find_if(rooms.begin(), rooms.end(), [&](const EngineRoom& e) { return e.number == s; });
        if (s == r.number || back == rooms.end() || back->exits[kOpposite[d]] != r.number) continue;
        const MapRoom& a = placed.at(r.number);
        const MapRoom& b = placed.at(s);
        EXPECT_EQ(b.x - a.x, kDx[d] * a.width) << int{r.number} << " exit " << d;
        EXPECT_EQ(b.y - a.y, kDy[d] * a.height) << int{r.number} << " exit " << d;
        ++pairs;
      }
    }
    EXPECT_GT(pairs, 0);
  }

  // Each tile shows its own room: the game in it has drawn that room and keeps it as the current one.
  static void ExpectEveryRoomDrawnInItsTile(Game& game) {
    for (const Tile& tile : game.tiles) {
      SCOPED_TRACE(testing::Message() << "room " << tile.map_room.room);
      EXPECT_EQ(tile.memory[jsw_test::kCurrentRoom], tile.map_room.room);
      EXPECT_EQ(tile.memory[0x5800], jsw_test::RoomColour(tile.map_room.room));
      EXPECT_EQ(tile.memory[0x5A00], jsw_test::RoomColour(tile.map_room.room));
    }
  }

  jsw_test::Roms roms_;
  std::vector<std::unique_ptr<DataFile>> files_;
  std::vector<GameEntry> catalogue_;
};

TEST_F(JswEngineGames, CatalogueListsEachSnapshotOfTheFolders) {
  struct Summary {
    std::string title, snapshot, error;
    bool operator==(const Summary&) const = default;
  };
  std::vector<Summary> got;
  for (const GameEntry& e : catalogue_) {
    // The shipped game beside the executable, which these rows do not claim, is an other game.
    if (e.folder != kOtherGamesFolder) got.push_back({e.title, e.snapshot.generic_string(), e.error});
  }
  const std::vector<Summary> want = {
      {"Broken Willy", "JSW48/Broken Willy.sna", "missing start hook"},
      {"Synthetic 128", "JSW128/Synthetic 128.sna", ""},
      {"Synthetic 64", "JSW64/Synthetic 64.sna", ""},
      {"Synthetic Willy", "JSW48/Synthetic Willy.sna", ""},
  };
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].title, want[i].title);
    EXPECT_EQ(got[i].snapshot, want[i].snapshot);
    EXPECT_EQ(got[i].error, want[i].error);
  }
  // The factories make fresh games of the right class, with the entry's title and snapshot.
  std::shared_ptr<Game> game = Make("Synthetic 64");
  ASSERT_TRUE(game);
  EXPECT_NE(dynamic_cast<JSW64_Game*>(game.get()), nullptr);
  EXPECT_EQ(game->title, "Synthetic 64");
  EXPECT_EQ(game->snapshot_name, "JSW64/Synthetic 64.sna");
  EXPECT_NE(dynamic_cast<JSW128_Game*>(Make("Synthetic 128").get()), nullptr);
  EXPECT_NE(dynamic_cast<JSW48_Game*>(Make("Synthetic Willy").get()), nullptr);
}

// Games that load but whose map could never start are greyed by the catalogue's probe, with the
// error starting them would end in; a layout file counts as the expansion would use it.
TEST_F(JswEngineGames, TheProbeGreysGamesWhoseMapCannotStart) {
  SnapshotBuilder off_map = jsw_test::ScannedEngine(Engine::k128, 200, false);  // room 200 has no name
  jsw_test::Name128Room(off_map, 1, "Somewhere");
  files_.push_back(jsw_test::WriteSnapshot("JSW128/Off The Map.sna", off_map, true));
  SnapshotBuilder no_rooms = jsw_test::ScannedEngine(Engine::k64);
  no_rooms.At(jsw_test::RoomChange(Engine::k64) + 6) = 0;  // no rooms per bank
  files_.push_back(jsw_test::WriteSnapshot("JSW64/No Rooms.sna", no_rooms, true));
  SnapshotBuilder placeholder = jsw_test::ScannedEngine(Engine::k48, 47);  // the engine's room 47 "["
  placeholder.Place(0xEF80, std::vector<uint8_t>(32, ' '));
  placeholder.At(0xEF80) = '[';
  files_.push_back(jsw_test::WriteSnapshot("JSW48/Placeholder.sna", placeholder, false));
  fs::create_directories(test_env::UserDataFolder() / "layouts" / "JSW48");
  std::ofstream(test_env::UserDataFolder() / "layouts" / "JSW48" / "Synthetic Willy.txt") << "00 02\n";

  std::map<std::string, std::string> errors;
  for (const GameEntry& e : GetGameEntries(EngineRows())) errors[e.title] = e.error;
  EXPECT_EQ(errors["Off The Map"], "non-existent room c8 requested");
  EXPECT_EQ(errors["No Rooms"], "map has no rooms");
  EXPECT_EQ(errors["Placeholder"], "map has no rooms");
  EXPECT_EQ(errors["Synthetic Willy"], "non-existent room 1 requested");
  EXPECT_EQ(errors["Synthetic 64"], "");
  EXPECT_EQ(errors["Synthetic 128"], "");
}

TEST_F(JswEngineGames, Jsw48GameMapsLayoutFileAndPlay) {
  std::shared_ptr<Game> game = Make("Synthetic Willy");
  ASSERT_TRUE(game);
  // Shift held at the start: the layout, laid out from the exits, is written for editing.
  game->Start(true);
  const fs::path layout_file = test_env::UserDataFolder() / "layouts" / "JSW48" / "Synthetic Willy.txt";
  ASSERT_TRUE(fs::exists(layout_file));
  const std::optional<Layout> written = ReadLayoutFile(layout_file);
  ASSERT_TRUE(written);
  // The same rooms in the same cells (the reader drops empty cells at the ends of rows).
  EXPECT_EQ(game->LayoutToMap(*written), game->LayoutToMap(*game->GetLayout()));

  // The title screen runs in one tile until SPACE starts play.
  for (int k = 0; k < 5; ++k) game->RunFrame();
  ASSERT_EQ(game->tiles.size(), 1u);
  StartPlay(*game);
  EXPECT_EQ(game->active_room, 1);
  std::map<int32_t, MapRoom> rooms = Rooms(*game);
  EXPECT_EQ(rooms.size(), 5u) << "room 5 cannot be reached, so it is not on the map";
  EXPECT_FALSE(rooms.contains(5));
  EXPECT_EQ(rooms.at(1).height, 144);  // 18 room rows
  ExpectTwoWayNeighboursAdjacent(*game, kRooms48);
  ExpectEveryRoomDrawnInItsTile(*game);

  // Play moves through the exits: down, left, up. (Never back into a room already left: the map's
  // tile locks are then only ever taken in one order, which ThreadSanitizer wants to see.)
  const std::vector<std::pair<int32_t, int32_t>> moves = {
      {jsw_test::kKeyA, 4}, {jsw_test::kKeyO, 3}, {jsw_test::kKeyQ, 0}};
  for (const auto& [key, room] : moves) {
    Press(*game, key);
    ASSERT_EQ(game->active_room, room);
  }
  ExpectEveryRoomDrawnInItsTile(*game);
  // A move into a room without an exit that way does nothing.
  Press(*game, jsw_test::kKeyO);
  EXPECT_EQ(game->active_room, 0);

  // The user edits the file: the next expansion uses it.
  {
    std::ofstream out(layout_file, std::ios::binary);
    out << "04 03\n\n02 01 00\n";
  }
  Press(*game, jsw_test::kKeyEnter);  // quit to the title screen
  ASSERT_EQ(game->tiles.size(), 1u);
  EXPECT_EQ(game->active_room, 0);
  StartPlay(*game);
  rooms = Rooms(*game);
  const std::map<int32_t, std::pair<int32_t, int32_t>> cells = {
      {4, {0, 0}}, {3, {1, 0}}, {2, {0, 2}}, {1, {1, 2}}, {0, {2, 2}}};
  ASSERT_EQ(rooms.size(), cells.size());
  for (const auto& [room, cell] : cells) {
    EXPECT_EQ(rooms.at(room).x, cell.first * 256) << room;
    EXPECT_EQ(rooms.at(room).y, cell.second * 144) << room;
  }
  EXPECT_EQ(game->active_room, 1);
  Press(*game, jsw_test::kKeyP);
  EXPECT_EQ(game->active_room, 2);
  ExpectEveryRoomDrawnInItsTile(*game);
}

TEST_F(JswEngineGames, Jsw128GamesMapAllTheirNamedRoomsAndPlay) {
  for (const char* title : {"Synthetic 64", "Synthetic 128"}) {
    SCOPED_TRACE(title);
    std::shared_ptr<Game> game = Make(title);
    ASSERT_TRUE(game);
    game->Start(false);
    StartPlay(*game);
    const std::map<int32_t, MapRoom> rooms = Rooms(*game);
    // Room 70 is reached by no exit but is in the table; room 9 has no name.
    EXPECT_EQ((std::set<int32_t>{1, 2, 3, 70}), [&] {
      std::set<int32_t> numbers;
      for (const auto& [n, r] : rooms) numbers.insert(n);
      return numbers;
    }());
    EXPECT_EQ(rooms.at(1).height, 136);
    ExpectTwoWayNeighboursAdjacent(*game, kRooms128);
    ExpectEveryRoomDrawnInItsTile(*game);
    EXPECT_EQ(game->active_room, 1);
    Press(*game, jsw_test::kKeyP);
    EXPECT_EQ(game->active_room, 2);
    Press(*game, jsw_test::kKeyA);
    EXPECT_EQ(game->active_room, 3);
    ExpectEveryRoomDrawnInItsTile(*game);
    Press(*game, jsw_test::kKeyEnter);
    EXPECT_EQ(game->tiles.size(), 1u);
  }
}

}  // namespace
