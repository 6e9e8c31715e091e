// Technician Ted: the layout, room changes through A422 with the arrival rules, the jump into room
// 48 and its halted tile, the lift that moves room 42's picture, and the copy hook that seeds a
// room with the saved state.
#include "modules/tt_game.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <optional>

#include "synthetic_game_rig.h"

namespace {

using namespace rig;

constexpr uint16_t kMarker = 0x9000;  // a byte the tests set to tell states apart
constexpr uint16_t kKept = 0x5CF1;    // where a script keeps register A after a hook

class TechnicianTed : public ::testing::Test {
 protected:
  TechnicianTed() : rig(TT_Game::Tables().hooks, 0xAF5C) {
    start = rig.Script(Call(0xAB96));
    room_change = rig.Script(Call(0xAE77));
    jump_48 = rig.Script(Cat({LdA(48), Call(0xAC73)}));
    pass_jump = rig.Script(Cat({LdA(3), Call(0xAC73)}));
    lift_drawn = rig.Script(Call(0xB07A));
    lift_to_4 = rig.Script(Cat({LdB(0xF4), Call(0xBACE)}));
    lift_to_2 = rig.Script(Cat({LdB(0x06), Call(0xBACE)}));
    lift_to_7 = rig.Script(Cat({LdB(0x01), Call(0xBACE)}));
    for (uint8_t room : {5, 6, 7}) copy_to[room] = rig.Script(Cat({LdE(room), Call(0xBAA4), LdFromA(kKept)}));
    rig.Install(game.snapshot_name);
    view = AttachView(game, 1920, 1080);
    game.clock = [this] { return now_ns; };
    game.Start(false);
  }
  void Expand() {
    Goto(game.tiles[0], start);
    RunFrames(game, 2);
  }
  void MoveTo(int32_t room) {
    Tile& tile = Focused(game);
    tile.memory[0xA422] = static_cast<uint8_t>(room);
    Goto(tile, room_change);
    RunFrames(game, 2);
    ASSERT_EQ(game.active_room, room);
  }
  bool CentredOn(int32_t room) {
    const float x = view->x_value.target, y = view->y_value.target;
    view->CenterOnRoom(game.TileForRoom(room).map_room.Bounds(), false);
    const bool centred = x == view->x_value.target && y == view->y_value.target;
    view->x_value.target = x;
    view->y_value.target = y;
    return centred;
  }
  float LiftTarget() {
    std::lock_guard<std::mutex> guard(game.state_mutex);
    return game.lift.target;
  }

  // Advances 20 ms a frame: the lift's spring runs on it.
  void RunFrames(Game& g, int frames) {
    for (int i = 0; i < frames; ++i) {
      now_ns += 20'000'000;
      g.RunFrame();
    }
  }

  Rig rig;
  int64_t now_ns = 1'000'000'000;
  TT_Game game;
  std::shared_ptr<TileView> view;
  uint16_t start, room_change, jump_48, pass_jump, lift_drawn, lift_to_4, lift_to_2, lift_to_7;
  std::map<int32_t, uint16_t> copy_to;  // scripts: E = room, then the copy hook
};

TEST(TechnicianTedMap, LayoutHoldsEveryRoomOnce) {
  TT_Game game;
  const Layout layout = *game.GetLayout();
  ASSERT_EQ(layout.size(), 8u);
  std::map<int32_t, std::pair<size_t, size_t>> where;
  for (size_t r = 0; r < layout.size(); ++r) {
    ASSERT_EQ(layout[r].size(), 10u);
    for (size_t c = 0; c < layout[r].size(); ++c) {
      if (!layout[r][c]) continue;
      EXPECT_TRUE(where.emplace(*layout[r][c], std::pair{r, c}).second) << *layout[r][c];
    }
  }
  ASSERT_EQ(where.size(), 49u);
  EXPECT_EQ(where.rbegin()->first, 48);
  EXPECT_EQ(where[42], (std::pair<size_t, size_t>{4, 9}));
  EXPECT_EQ(where[48], (std::pair<size_t, size_t>{4, 0}));
  EXPECT_EQ(where[45], (std::pair<size_t, size_t>{0, 5}));
  EXPECT_EQ(where[44], (std::pair<size_t, size_t>{7, 4}));
  const std::vector<MapRoom> rooms = game.GetMap();
  ASSERT_EQ(rooms.size(), 49u);
  for (const MapRoom& room : rooms) {
    const auto [r, c] = where[room.room];
    EXPECT_EQ(room, (MapRoom{room.room, static_cast<int32_t>(c) * 256, static_cast<int32_t>(r) * 152, 256, 152, 0, 0}));
  }
}

TEST_F(TechnicianTed, ArrivalBringsTheLiftToTheRoomsRowAndSetsTheConveyor) {
  Expand();
  EXPECT_EQ(LiftTarget(), 608.0f);
  Focused(game).memory[0xA406] = 0x20;  // & 1F = 0
  MoveTo(25);                           // row 2
  EXPECT_EQ(LiftTarget(), 304.0f);
  EXPECT_EQ(Focused(game).memory[0xA40A], 0x00);
  EXPECT_EQ(Focused(game).memory[0xA40F], 0xFF);
  EXPECT_EQ(game.TileForRoom(0).memory[0xA422], 0);  // the room left behind stays itself

  Focused(game).memory[0xA406] = 0x3E;  // & 1F = 30
  MoveTo(44);                           // row 7: no lift down there
  EXPECT_EQ(LiftTarget(), 304.0f);
  EXPECT_EQ(Focused(game).memory[0xA40A], 0xE0);
  EXPECT_EQ(Focused(game).memory[0xA40F], 0x01);

  Focused(game).memory[0xA406] = 0x05;
  Focused(game).memory[0xA40A] = 0x77;
  MoveTo(39);  // anything else leaves the conveyor alone
  EXPECT_EQ(Focused(game).memory[0xA40A], 0x77);
}

// The lift's spring on a clock that moves 20 ms a frame: y(t) = 304 + 304 (1 + 3t) e^(-3t) for a
// critically damped glide from 608 to 304 with a time constant of 2 s.
TEST_F(TechnicianTed, Room42FollowsTheLift) {
  Expand();
  MoveTo(25);  // lift target 304
  ASSERT_EQ(LiftTarget(), 304.0f);
  const int64_t set_at = game.lift.last_ns;
  ShowAll(*view);
  Tile& lift_room = game.TileForRoom(42);
  auto expected = [&] {
    const double t = static_cast<double>(now_ns - set_at) / 1e9;
    return static_cast<int32_t>(304.0 + 304.0 * (1.0 + 3.0 * t) * std::exp(-3.0 * t));
  };
  std::vector<int32_t> ys;
  for (int frame = 0; frame < 100; ++frame) {
    Goto(lift_room, lift_drawn);
    RunFrames(game, 1);
    ys.push_back(game.TileForRoom(42).map_room.y);
    if (frame == 49 || frame == 99) {
      EXPECT_EQ(ys.back(), expected()) << frame;
    }
  }
  for (size_t i = 1; i < ys.size(); ++i) ASSERT_LE(ys[i], ys[i - 1]) << i;
  EXPECT_LT(ys.front(), 608);
  EXPECT_GT(ys.back(), 304);

  // Nothing drew the lift: it stays where it was, although time goes on.
  RunFrames(game, 5);
  EXPECT_EQ(game.TileForRoom(42).map_room.y, ys.back());

  // The lift in room 42 heading for floor 4 from the bottom: 608 again.
  Goto(lift_room, lift_to_4);
  RunFrames(game, 1);
  EXPECT_EQ(LiftTarget(), 608.0f);

  // A rebuilt map puts room 42 back in its place.
  Goto(Focused(game), start);
  RunFrames(game, 2);
  EXPECT_EQ(game.TileForRoom(42).map_room.y, 608);
}

// Every room runs its own copy of the lift, so several may send it somewhere in the same frame:
// the player's room wins, then room 42's own, then the lowest tile, whatever the workers' order.
TEST_F(TechnicianTed, TheLiftFollowsThePlayersRoomFirst) {
  Expand();
  MoveTo(25);
  ShowAll(*view);
  auto send_all = [&](std::optional<int32_t> except_room) {
    for (Tile& tile : game.tiles) {
      if (tile.map_room.room != 48 && tile.map_room.room != except_room) Goto(tile, lift_to_7);
    }
  };
  for (int frame = 0; frame < 20; ++frame) {
    send_all(std::nullopt);
    Goto(Focused(game), lift_to_2);
    RunFrames(game, 1);
    ASSERT_EQ(LiftTarget(), 2 * 152.0f) << frame;  // (8 - 6) rows down
  }
  Tile& lift_room = game.TileForRoom(42);
  for (int frame = 0; frame < 20; ++frame) {
    send_all(25);
    Goto(lift_room, lift_to_4);
    RunFrames(game, 1);
    ASSERT_EQ(LiftTarget(), 4 * 152.0f) << frame;
  }
  // Only other rooms: the first of them, room 45 in the top row.
  for (int frame = 0; frame < 20; ++frame) {
    send_all(25);
    Goto(lift_room, lift_drawn);
    Goto(game.tiles[0], lift_to_2);
    RunFrames(game, 1);
    ASSERT_EQ(game.tiles[0].map_room.room, 45);
    ASSERT_EQ(LiftTarget(), 2 * 152.0f) << frame;
  }
}

TEST_F(TechnicianTed, JumpIntoRoom48RecentresAndItsTileHalts) {
  Expand();
  MoveTo(47);  // next to room 48
  Goto(Focused(game), jump_48);
  RunFrames(game, 2);
  EXPECT_EQ(game.active_room, 48);
  EXPECT_TRUE(CentredOn(48));
  EXPECT_FALSE(game.jump_view);
  EXPECT_EQ(game.TileForRoom(47).memory[rig::kScratch], 47);  // the game stored its own room instead
  EXPECT_EQ(game.saved_state.memory.size(), 0x10000u);

  // Room 48 as a background room again: it stops at DI; HALT for good. (Not back to room 0: the
  // expansion took every tile's lock under room 0's, and ThreadSanitizer would see the reverse
  // order as a possible deadlock, although only the focused tile ever takes a second lock.)
  MoveTo(1);
  Tile& room_48 = game.TileForRoom(48);
  EXPECT_EQ(room_48.memory[0xAC00], 0xF3);
  EXPECT_EQ(room_48.memory[0xAC01], 0x76);
  EXPECT_NE(game.TileForRoom(47).memory[0xAC00], 0xF3);
  ShowAll(*view);
  Goto(room_48, 0xAC00);
  RunFrames(game, 3);
  EXPECT_EQ(room_48.cpu.iff1, 0);
  EXPECT_EQ(room_48.cpu.resume_state, 1);  // halted
}

TEST_F(TechnicianTed, CopyHookSeedsARoomWithTheSavedState) {
  Expand();
  ShowAll(*view);
  // Nothing saved yet: room 5 gets a plain copy of the player's state.
  Tile& player = Focused(game);
  player.memory[kMarker] = 0x11;
  for (int k = 0; k < 64; ++k) player.memory[0x7DC0 + k] = static_cast<uint8_t>(k + 1);
  Goto(player, copy_to[5]);
  RunFrames(game, 1);
  EXPECT_EQ(game.TileForRoom(5).memory[kMarker], 0x11);
  EXPECT_EQ(game.TileForRoom(5).memory[0xA422], 5);

  // A background room passing the jump hook saves its state; the next copy installs it.
  Tile& background = game.TileForRoom(30);
  background.memory[kMarker] = 0x30;
  Goto(background, pass_jump);
  RunFrames(game, 1);
  ASSERT_EQ(game.saved_state.memory[kMarker], 0x30);
  Goto(player, copy_to[6]);
  RunFrames(game, 1);
  const Tile& room_6 = game.TileForRoom(6);
  EXPECT_EQ(room_6.memory[kMarker], 0x30);
  EXPECT_EQ(room_6.memory[0xA422], 6);
  EXPECT_EQ(room_6.memory[0xBD89], 0x3A);  // patched
  for (int k = 0; k < 64; ++k) ASSERT_EQ(room_6.memory[0x7DC0 + k], k + 1) << k;
  EXPECT_EQ(player.memory[kKept], 6);  // the player's A names the room
  EXPECT_EQ(game.active_room, 0);
}

// Every room passing the jump hook while the player's worker copies: the saved state is kept
// whole under the module's lock.
TEST_F(TechnicianTed, SavedStateIsSharedSafelyBetweenWorkers) {
  Expand();
  ShowAll(*view);
  const uint16_t copy = copy_to[7];
  for (int frame = 0; frame < 3; ++frame) {
    for (Tile& tile : game.tiles) {
      tile.memory[kMarker] = static_cast<uint8_t>(tile.map_room.room);
      if (tile.map_room.room != 48) Goto(tile, pass_jump);
    }
    Goto(Focused(game), copy);
    RunFrames(game, 1);
  }
  EXPECT_EQ(game.saved_state.memory.size(), 0x10000u);
  EXPECT_EQ(game.TileForRoom(7).memory[0xA422], 7);
}

}  // namespace
