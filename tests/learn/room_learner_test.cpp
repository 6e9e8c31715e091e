// The room learner on real 48K machines: the synthetic flip-screen games of several kinds walked
// with held keys, the games it cannot learn, start states and background rooms, forgetting, its
// file; and the shipped Crystal Caverns learned without its module.
#include "learn/room_learner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iostream>
#include <string_view>
#include <map>
#include <set>
#include <span>

#include <SDL3/SDL_scancode.h>

#include <deque>
#include <filesystem>
#include <fstream>

#include "crystal_caverns_symbols.h"
#include "framework/auto_layout.h"
#include "machine/screen.h"
#include "mapview/tile_view.h"
#include "modules/cc_game.h"
#include "support/learn_games.h"
#include "support/learn_rig.h"
#include "support/test_env.h"

namespace {

constexpr const char* kSideNames[] = {"left", "right", "up", "down"};

// Plays a learn game the way a player would: lines up with a doorway, then walks through it,
// holding the key until the learner has settled in the next room.
class Walker {
 public:
  explicit Walker(LearnGame game) : facts(FactsOf(game)), rig(LearnGameSnapshot(game)) {}

  int ActualRoom() { return rig.tile().memory[facts.room_address]; }
  int X() { return rig.tile().memory[facts.player_x_address]; }
  int Y() { return rig.tile().memory[facts.player_y_address]; }
  int32_t Key(ExitSide side) const { return facts.keys[static_cast<size_t>(side)]; }
  // One frame walking `side`'s way, by key or joystick as the game takes it.
  LearnEvent Step(ExitSide side) {
    const size_t s = static_cast<size_t>(side);
    return facts.joystick ? rig.Frame({}, kJoystickBits[s]) : rig.Frame({facts.keys[s]});
  }

  // Walks along one axis until the player's cell is `target`.
  void LineUp(bool horizontal, int target) {
    for (int i = 0; i < 200; ++i) {
      const int at = horizontal ? X() : Y();
      if (at == target) return;
      const ExitSide way = horizontal ? (at < target ? ExitSide::kRight : ExitSide::kLeft)
                                      : (at < target ? ExitSide::kDown : ExitSide::kUp);
      Step(way);
    }
    FAIL() << "could not line up at " << X() << "," << Y() << " to " << target;
  }
  // Walks out of the room by `side`; the learner's event for the room entered.
  LearnEvent Walk(ExitSide side) {
    const bool vertical = side == ExitSide::kUp || side == ExitSide::kDown;
    LineUp(vertical, vertical ? facts.door_column : facts.door_row);
    const int from = ActualRoom();
    for (int i = 0; i < 400; ++i) {
      const LearnEvent event = Step(side);
      if (event.kind != LearnEvent::Kind::kNothing) {
        EXPECT_NE(ActualRoom(), from);
        actual_of[event.room] = ActualRoom();
        return event;
      }
    }
    ADD_FAILURE() << "no room entered walking " << kSideNames[static_cast<int>(side)] << " from room " << from;
    return {};
  }

  const LearnGameFacts& facts;
  LearnRig rig;
  std::map<int, int> actual_of;  // learned number -> the game's room
};

// A tour of every room: round the edge of the grid, back into room 0 from below (a way not
// walked before), then through the middle and back.
constexpr ExitSide kTour[] = {ExitSide::kRight, ExitSide::kRight, ExitSide::kDown, ExitSide::kLeft, ExitSide::kLeft,
                              ExitSide::kUp,    ExitSide::kRight, ExitSide::kDown, ExitSide::kUp,   ExitSide::kLeft};
// The same on a grid two rooms wide: round the top four rooms and back into room 0 from below
// (a way not walked before) while only those four are learned, then down the left column, up
// the right one and back into room 0 from the right.
constexpr ExitSide kTallTour[] = {ExitSide::kRight, ExitSide::kDown, ExitSide::kLeft, ExitSide::kUp,
                                  ExitSide::kDown,  ExitSide::kDown, ExitSide::kRight, ExitSide::kUp,
                                  ExitSide::kUp,    ExitSide::kLeft};
std::span<const ExitSide> TourOf(const LearnGameFacts& facts) {
  if (facts.columns == 2) return kTallTour;
  return kTour;
}

class WalkedGame : public ::testing::TestWithParam<LearnGame> {};

// Every room is learned once, numbered in the order entered, recognised when entered again
// (also the room that looks like another), linked by the side walked through; the status line
// ticking all the while is no change of room, and the layout is the game's grid.
TEST_P(WalkedGame, EveryRoomLearnedOnceAndLaidOutAsItsGrid) {
  Walker w(GetParam());
  // Standing still in the first room for a while: the counter ticks, nothing else happens.
  w.rig.Frames(300);
  ASSERT_EQ(w.rig.events.size(), 1u);
  EXPECT_EQ(w.rig.events[0].kind, LearnEvent::Kind::kEnteredNewRoom);
  EXPECT_EQ(w.rig.events[0].room, 0);
  EXPECT_TRUE(w.rig.events[0].capture_start_state);
  w.actual_of[0] = w.ActualRoom();
  EXPECT_EQ(w.rig.learner.CurrentRoom(), 0);

  std::set<int> seen = {0};
  std::set<std::pair<int, ExitSide>> ways;
  int expected_new = 1;
  for (ExitSide side : TourOf(w.facts)) {
    const map_t map_before = w.rig.learner.Map();
    const uint64_t revision_before = w.rig.learner.MapRevision();
    const int from_actual = w.ActualRoom();
    const int from = w.rig.learner.CurrentRoom();
    ways.insert({from_actual, side});
    const LearnEvent event = w.Walk(side);
    SCOPED_TRACE(testing::Message() << "walking " << kSideNames[static_cast<int>(side)] << " from room "
                                    << from_actual << " into " << w.ActualRoom());
    const bool first_time = seen.insert(w.ActualRoom()).second;
    EXPECT_EQ(event.kind, first_time ? LearnEvent::Kind::kEnteredNewRoom : LearnEvent::Kind::kEnteredKnownRoom);
    EXPECT_EQ(event.capture_start_state, first_time);
    if (first_time) {
      EXPECT_EQ(event.room, expected_new++);
    }
    ASSERT_TRUE(event.exit.has_value());
    EXPECT_EQ(*event.exit, (LearnedExit{from, event.room, side}));
    EXPECT_EQ(w.rig.learner.MapRevision() != revision_before, w.rig.learner.Map() != map_before);
  }

  // One learned room per room of the game, each always the same one.
  EXPECT_EQ(w.rig.learner.RoomCount(), kLearnGameRooms);
  std::set<int> actual;
  for (auto [learned, room] : w.actual_of) actual.insert(room);
  EXPECT_EQ(actual.size(), w.actual_of.size());
  for (const LearnEvent& e : w.rig.events) EXPECT_TRUE(w.actual_of.count(e.room));
  // One exit for each way walked, leading where the grid says.
  const std::vector<LearnedExit> exits = w.rig.learner.Exits();
  EXPECT_EQ(exits.size(), ways.size());
  for (const LearnedExit& e : exits) {
    EXPECT_EQ(w.actual_of[e.to], w.facts.Neighbour(w.actual_of[e.from], static_cast<int>(e.side)))
        << e.from << " " << kSideNames[static_cast<int>(e.side)] << " -> " << e.to;
  }
  // The layout: every room on its grid cell, up to a shift.
  const Layout layout = AutoLayout(w.rig.learner.Map());
  std::set<std::pair<int, int>> offsets;
  int placed = 0;
  for (size_t r = 0; r < layout.size(); ++r) {
    for (size_t c = 0; c < layout[r].size(); ++c) {
      if (!layout[r][c]) continue;
      const int room = w.actual_of.at(*layout[r][c]);
      offsets.insert({static_cast<int>(r) - room / w.facts.columns, static_cast<int>(c) - room % w.facts.columns});
      ++placed;
    }
  }
  EXPECT_EQ(placed, kLearnGameRooms);
  EXPECT_EQ(offsets.size(), 1u);
  EXPECT_EQ(w.rig.learner.Notice(), std::nullopt);

  // Each start state shows its room fully drawn, with the player inside it, as learned.
  ASSERT_EQ(w.rig.start_states.size(), static_cast<size_t>(kLearnGameRooms));
  for (const auto& [room, state] : w.rig.start_states) {
    SCOPED_TRACE(testing::Message() << "start state of room " << room);
    const std::vector<uint8_t>& m = state.memory;
    EXPECT_EQ(m[w.facts.room_address], w.actual_of[room]);
    const int px = m[w.facts.player_x_address], py = m[w.facts.player_y_address], ex = m[w.facts.enemy_x_address];
    int drawn = 0, player = 0;
    const int enemy_row = w.facts.enemy_row;
    for (int row = 0; row < w.facts.play_rows; ++row) {
      for (int column = 0; column < kScreenColumns; ++column) {
        const uint8_t shown = m[CellAttributeAddress(column, w.facts.play_top + row)];
        if (column - px >= 0 && column - px < 2 && row - py >= 0 && row - py < 2) {
          player += shown == 0x7F;
        } else if (!(column - ex >= 0 && column - ex < 2 && (row == enemy_row || row == enemy_row + 1))) {
          drawn += shown == m[w.facts.room_cells_address + row * kScreenColumns + column];
        }
      }
    }
    EXPECT_EQ(player, 4);
    EXPECT_GE(drawn, w.facts.play_rows * kScreenColumns - 8);
    EXPECT_EQ(w.rig.learner.RoomScreen(room), std::vector<uint8_t>(m.begin() + 0x4000, m.begin() + 0x5B00));
  }
}

INSTANTIATE_TEST_SUITE_P(Games, WalkedGame,
                         ::testing::Values(LearnGame::kFlip, LearnGame::kBlackThenRows, LearnGame::kLookAlike,
                                           LearnGame::kSlide, LearnGame::kJoystick, LearnGame::kPanel,
                                           LearnGame::kNarrow, LearnGame::kSparse, LearnGame::kNamed,
                                           LearnGame::kTopPanel, LearnGame::kBusy, LearnGame::kHue,
                                           LearnGame::kHueFlat, LearnGame::kScroll, LearnGame::kTimer),
                         [](const auto& info) { return FactsOf(info.param).name; });

// Games with nothing to learn, played with keys held: no crash, no rooms, and a notice.
TEST(RoomLearner, GamesWithoutRoomsToLearnSaySo) {
  struct Case {
    LearnGame game;
    const char* notice;
    int rooms;
  };
  for (const Case& c : {Case{LearnGame::kStill, RoomLearner::kNothingLearnedNotice, 1},
                        Case{LearnGame::kRedraw, RoomLearner::kCannotLearnNotice, 0}}) {
    SCOPED_TRACE(FactsOf(c.game).name);
    Walker w(c.game);
    EXPECT_EQ(w.rig.learner.Notice(), std::nullopt);  // not before it has had a fair look
    for (int32_t key : w.facts.keys) w.rig.Frames(100, {key});
    EXPECT_EQ(w.rig.learner.Notice(), std::string(c.notice));
    EXPECT_EQ(w.rig.learner.RoomCount(), c.rooms);
    EXPECT_FALSE(w.rig.learner.Learned());
    EXPECT_TRUE(w.rig.learner.Exits().empty());
    EXPECT_EQ(AutoLayout(w.rig.learner.Map()).size(), static_cast<size_t>(c.rooms));
  }
}

// A screen reached other than by walking (here the machine is put back into a state saved in
// another room, as a restart elsewhere does) is recognised but linked to nothing, even with
// the player walking towards an edge when it comes.
TEST(RoomLearner, AScreenNotReachedByWalkingIsNotLinked) {
  Walker w(LearnGame::kFlip);
  w.rig.Frames(20);
  w.Walk(ExitSide::kRight);
  const LearnEvent into_4 = w.Walk(ExitSide::kDown);
  w.LineUp(false, 10);  // the middle of room 4
  const LearnRig::State in_4 = w.rig.Save();
  w.Walk(ExitSide::kUp);
  w.Walk(ExitSide::kLeft);
  const std::vector<LearnedExit> exits = w.rig.learner.Exits();
  w.LineUp(true, kLearnGameDoorColumn);
  w.LineUp(false, 19);  // near the bottom doorway of room 0 (which leads nowhere)
  w.rig.Restore(in_4);
  const size_t events = w.rig.events.size();
  w.rig.Frames(60, {w.Key(ExitSide::kDown)});
  ASSERT_EQ(w.rig.events.size(), events + 1);
  EXPECT_EQ(w.rig.events.back(), (LearnEvent{LearnEvent::Kind::kEnteredKnownRoom, into_4.room, std::nullopt, false}));
  EXPECT_EQ(w.rig.learner.Exits(), exits);
  EXPECT_EQ(w.rig.learner.RoomCount(), 3);
}

// A lost life: the play area is shown in other colours for a while (long enough to hold still)
// and goes black, or goes black at once for longer, and the same room is drawn again with the
// player back where it came in. That is no new room and no exit, the room is still itself, and
// walking on links as before; in the first room (nothing else learned yet) and in one walked into.
TEST(RoomLearner, ALostLifeIsTheSameRoomAgain) {
  for (const auto& [game, walked_in] : {std::pair{LearnGame::kDeath, false}, std::pair{LearnGame::kDeath, true},
                                        std::pair{LearnGame::kDeathBlack, false}, std::pair{LearnGame::kDeathBlack, true}}) {
    SCOPED_TRACE(testing::Message() << FactsOf(game).name << (walked_in ? ", in a room walked into" : ", in the first room"));
    Walker w(game);
    w.rig.Frames(30);
    if (walked_in) w.Walk(ExitSide::kRight);
    const int room = w.rig.learner.CurrentRoom();
    const size_t events = w.rig.events.size();
    const int rooms = w.rig.learner.RoomCount();
    const std::vector<LearnedExit> exits = w.rig.learner.Exits();
    ASSERT_GE(room, 0);
    for (int life = 0; life < 2; ++life) {
      // Down into the enemy's path, to wait there until it comes: the player is back at the doorway row.
      w.LineUp(true, 10);
      bool died = false;
      for (int i = 0; i < 300 && !died; ++i) {
        const int y = w.Y();
        if (y < w.facts.enemy_row - 1) {
          w.Step(ExitSide::kDown);
        } else {
          w.rig.Frame();
        }
        died = w.Y() < y;
      }
      ASSERT_TRUE(died);
      w.rig.Frames(120);
      EXPECT_EQ(w.rig.events.size(), events);
      EXPECT_EQ(w.rig.learner.CurrentRoom(), room);
    }
    EXPECT_EQ(w.rig.learner.RoomCount(), rooms);
    EXPECT_EQ(w.rig.learner.Exits(), exits);
    const LearnEvent on = w.Walk(ExitSide::kRight);
    EXPECT_EQ(on, (LearnEvent{LearnEvent::Kind::kEnteredNewRoom, rooms, LearnedExit{room, rooms, ExitSide::kRight}, true}));
  }
}

// Falling out of a room with no key held is a walk down too, when nothing else comes as near
// another side.
TEST(RoomLearner, AFallWithNoKeyHeldLinksTheRoomBelow) {
  Walker w(LearnGame::kFalling);
  w.rig.Frames(30);  // room 0; the player drops to its floor
  w.LineUp(true, kLearnGameDoorColumn);
  const size_t events = w.rig.events.size();
  w.rig.FramesUntil([&] { return w.rig.events.size() > events; }, 200);
  ASSERT_EQ(w.rig.events.size(), events + 1);
  EXPECT_EQ(w.ActualRoom(), 3);
  EXPECT_EQ(w.rig.events.back(),
            (LearnEvent{LearnEvent::Kind::kEnteredNewRoom, 1, LearnedExit{0, 1, ExitSide::kDown}, true}));
}

// A room's start state runs on as a background room: it still shows the room while its enemy
// moves and its counter ticks, and no longer once its player has walked out.
TEST(RoomLearner, AStartStateShowsItsRoomUntilItsPlayerLeaves) {
  Walker w(LearnGame::kFlip);
  w.rig.Frames(20);
  const LearnEvent into_1 = w.Walk(ExitSide::kRight);
  ASSERT_TRUE(w.rig.start_states.count(into_1.room));
  Walker background(LearnGame::kFlip);
  background.rig.Restore(w.rig.start_states[into_1.room]);
  EXPECT_EQ(background.ActualRoom(), 1);
  std::vector<uint8_t> screen;
  int changes = 0;
  for (int i = 0; i < 100; ++i) {
    background.rig.Frame();
    const std::vector<uint8_t> now(background.rig.tile().memory.begin() + 0x4000,
                                   background.rig.tile().memory.begin() + 0x5B00);
    changes += !screen.empty() && now != screen;
    screen = now;
    ASSERT_TRUE(w.rig.learner.StillShows(into_1.room, background.rig.tile().memory)) << "frame " << i;
    ASSERT_FALSE(w.rig.learner.StillShows(0, background.rig.tile().memory));
  }
  EXPECT_GE(changes, 90);
  background.rig.FramesUntil([&] { return background.ActualRoom() == 0; }, 200, {background.Key(ExitSide::kLeft)});
  background.rig.Frames(20);
  EXPECT_FALSE(w.rig.learner.StillShows(into_1.room, background.rig.tile().memory));
  EXPECT_TRUE(w.rig.learner.StillShows(0, background.rig.tile().memory));
  EXPECT_FALSE(w.rig.learner.StillShows(99, background.rig.tile().memory));
}

// A forgotten room loses its exits; walking into it again learns it afresh under a new number.
// Forgetting the room shown learns it again, unlinked, once it has settled.
TEST(RoomLearner, ForgettingARoom) {
  Walker w(LearnGame::kFlip);
  w.rig.Frames(20);
  w.Walk(ExitSide::kRight);
  w.Walk(ExitSide::kRight);
  const uint64_t revision = w.rig.learner.MapRevision();
  w.rig.learner.Forget(1);
  EXPECT_NE(w.rig.learner.MapRevision(), revision);
  EXPECT_EQ(w.rig.learner.Rooms(), (std::vector<LearnedRoom>{w.rig.learner.Rooms()[0], w.rig.learner.Rooms()[1]}));
  EXPECT_EQ(w.rig.learner.RoomCount(), 2);
  EXPECT_TRUE(w.rig.learner.Exits().empty());
  const LearnEvent again = w.Walk(ExitSide::kLeft);
  EXPECT_EQ(again.kind, LearnEvent::Kind::kEnteredNewRoom);
  EXPECT_EQ(again.room, 3);
  EXPECT_EQ(again.exit, (LearnedExit{2, 3, ExitSide::kLeft}));
  EXPECT_EQ(w.rig.learner.Exits(), (std::vector<LearnedExit>{{2, 3, ExitSide::kLeft}}));

  w.rig.learner.Forget(3);
  EXPECT_EQ(w.rig.learner.CurrentRoom(), -1);
  const size_t events = w.rig.events.size();
  w.rig.Frames(30);
  ASSERT_EQ(w.rig.events.size(), events + 1);
  EXPECT_EQ(w.rig.events.back(), (LearnEvent{LearnEvent::Kind::kEnteredNewRoom, 4, std::nullopt, true}));
  EXPECT_EQ(w.rig.learner.Exits(), std::vector<LearnedExit>{});
  const uint64_t settled = w.rig.learner.MapRevision();
  w.rig.learner.Forget(42);  // not a room: nothing happens
  EXPECT_EQ(w.rig.learner.RoomCount(), 3);
  EXPECT_EQ(w.rig.learner.MapRevision(), settled);
}

// What is saved loads back the same, and a learner loaded from it knows the game's rooms when
// it is played again from the start; damaged files load as nothing.
TEST(RoomLearner, SavedAndLoaded) {
  Walker w(LearnGame::kSlide);
  w.rig.Frames(20);
  for (ExitSide side : kTour) w.Walk(side);
  const std::vector<uint8_t> saved = w.rig.learner.Save();
  std::optional<RoomLearner> loaded = RoomLearner::Load(saved);
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->Rooms(), w.rig.learner.Rooms());
  EXPECT_EQ(loaded->Exits(), w.rig.learner.Exits());
  EXPECT_EQ(loaded->Map(), w.rig.learner.Map());
  EXPECT_EQ(loaded->RoomScreen(3), w.rig.learner.RoomScreen(3));
  EXPECT_EQ(loaded->Save(), saved);

  Walker again(LearnGame::kSlide);
  again.rig.learner = *loaded;
  again.rig.Frames(20);
  EXPECT_EQ(again.rig.events, (std::vector<LearnEvent>{{LearnEvent::Kind::kEnteredKnownRoom, 0, std::nullopt, false}}));
  const LearnEvent walked = again.Walk(ExitSide::kRight);
  EXPECT_EQ(walked, (LearnEvent{LearnEvent::Kind::kEnteredKnownRoom, 1, LearnedExit{0, 1, ExitSide::kRight}, false}));
  EXPECT_EQ(again.rig.learner.RoomCount(), kLearnGameRooms);

  // Offsets into the file: a signature line, three numbers, the rooms, then the walks.
  const size_t rooms_at = std::string_view("Mosaica learned rooms 1\n").size() + 12;
  const size_t walks_at = rooms_at + kLearnGameRooms * (12 + 96 + 0xC000) + 4;
  struct Damage {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> apply;
  };
  const std::vector<Damage> damages = {
      {"empty", [](auto& b) { b.clear(); }},
      {"signature only", [&](auto& b) { b.resize(rooms_at - 12); }},
      {"cut in a room", [&](auto& b) { b.resize(rooms_at + 5000); }},
      {"last byte missing", [](auto& b) { b.pop_back(); }},
      {"a byte too many", [](auto& b) { b.push_back(0); }},
      {"another version", [](auto& b) { b[22] = '2'; }},
      {"a room count beyond the numbers", [&](auto& b) { b[rooms_at - 4] = 200; }},
      {"a room numbered twice", [&](auto& b) { b[rooms_at + 12 + 96 + 0xC000] = 0; }},
      {"a walk to no room", [&](auto& b) { b[walks_at + 4] = 99; }},
      {"a walk with controls that are none", [&](auto& b) { b[walks_at + 8 + 7] = 0x40; }},
      {"a walk's score out of range", [&](auto& b) { b[walks_at + 16 + 1] = 0xFF; }},
      {"a walk count beyond the file", [&](auto& b) { b[walks_at - 4 + 1] = 0xFF; }},
  };
  for (const Damage& d : damages) {
    std::vector<uint8_t> bytes = saved;
    d.apply(bytes);
    EXPECT_EQ(RoomLearner::Load(bytes), std::nullopt) << d.what;
  }
}

namespace cc = crystal_caverns;

// Crystal Caverns played without its module: a player who reads the room's solid cells (which
// the game keeps at ROOM_MAP, see games/crystal-caverns/crystal_caverns.asm) finds the way to each
// doorway and walks the caverns depth first, back the way it came after each branch.
class CavernWalker {
 public:
  static constexpr uint16_t kRoomMap = 0x5D80;
  static constexpr int kMaxY = 144;

  explicit CavernWalker(std::vector<uint8_t> sna) : rig(std::move(sna)) {}

  const std::vector<uint8_t>& Memory() { return rig.tile().memory; }
  int Room() { return Memory()[cc::kCurrentRoom]; }
  int X() { return Memory()[cc::kPlayer]; }
  int Y() { return Memory()[cc::kPlayer + 1]; }
  int MaxX() { return (Room() == cc::kWideRoom ? cc::kWideRoomWidth : cc::kRoomWidth) - 16; }
  // Whether the player's 16 x 16 box fits at (x, y), as the game's own test has it.
  bool Free(int x, int y) {
    if (x < 0 || y < 0 || x > MaxX() || y > kMaxY) return false;
    for (int cy = y / 8; cy <= (y + 15) / 8; ++cy) {
      for (int cx = x / 8; cx <= (x + 15) / 8; ++cx) {
        if (Memory()[kRoomMap + cy * 32 + cx]) return false;
      }
    }
    return true;
  }
  // The doorway's spot on side `side`, if the room has one there.
  std::optional<std::pair<int, int>> Doorway(ExitSide side) {
    const std::pair<int, int> spot = side == ExitSide::kLeft    ? std::pair{0, 72}
                                     : side == ExitSide::kRight ? std::pair{MaxX(), 72}
                                     : side == ExitSide::kUp    ? std::pair{88, 0}
                                                                : std::pair{88, kMaxY};
    if (!Free(spot.first, spot.second)) return std::nullopt;
    return spot;
  }
  // Walks to (tx, ty) along a shortest way through the room's free spots.
  bool GoTo(int tx, int ty) {
    std::map<std::pair<int, int>, int> distance;
    std::deque<std::pair<int, int>> queue = {{tx, ty}};
    distance[{tx, ty}] = 0;
    constexpr std::pair<int, int> kSteps[] = {{-2, 0}, {2, 0}, {0, -2}, {0, 2}};
    while (!queue.empty()) {
      auto [x, y] = queue.front();
      queue.pop_front();
      for (auto [dx, dy] : kSteps) {
        if (Free(x + dx, y + dy) && !distance.count({x + dx, y + dy})) {
          distance[{x + dx, y + dy}] = distance[{x, y}] + 1;
          queue.push_back({x + dx, y + dy});
        }
      }
    }
    for (int frames = 0; frames < 800; ++frames) {
      if (X() == tx && Y() == ty) return true;
      const auto here = distance.find({X(), Y()});
      if (here == distance.end()) return false;
      for (int s = 0; s < 4; ++s) {
        const auto next = distance.find({X() + kSteps[s].first, Y() + kSteps[s].second});
        if (next != distance.end() && next->second < here->second) {
          rig.Frame({kKeys[s]});
          break;
        }
      }
    }
    return false;
  }
  // Out through a doorway; the learner's event for the room entered.
  LearnEvent Exit(ExitSide side) {
    const std::optional<std::pair<int, int>> door = Doorway(side);
    EXPECT_TRUE(door && GoTo(door->first, door->second)) << "room " << Room();
    const int from = Room();
    for (int i = 0; i < 400; ++i) {
      const LearnEvent event = rig.Frame({kKeys[static_cast<int>(side)]});
      if (event.kind != LearnEvent::Kind::kNothing) {
        EXPECT_NE(Room(), from);
        actual_of[event.room] = Room();
        return event;
      }
    }
    ADD_FAILURE() << "no room entered walking " << kSideNames[static_cast<int>(side)] << " from room " << from;
    return {};
  }
  // Every room reachable from here, depth first.
  void Explore(std::set<int>& visited) {
    visited.insert(Room());
    for (ExitSide side : order) {
      const int room = Room(), column = room % cc::kMapColumns, row = room / cc::kMapColumns;
      const int dc = side == ExitSide::kLeft ? -1 : side == ExitSide::kRight ? 1 : 0;
      const int dr = side == ExitSide::kUp ? -1 : side == ExitSide::kDown ? 1 : 0;
      if (column + dc < 0 || column + dc >= cc::kMapColumns || row + dr < 0 || row + dr >= cc::kMapRows) continue;
      const int next = room + dr * cc::kMapColumns + dc;
      if (!cc::kRoomExists[static_cast<size_t>(next)] || visited.count(next) || !Doorway(side)) continue;
      Exit(side);
      if (Room() != next) return;
      Explore(visited);
      Exit(static_cast<ExitSide>(static_cast<int>(side) ^ 1));
      if (Room() != room) return;
    }
  }

  static constexpr int32_t kKeys[] = {SDL_SCANCODE_O, SDL_SCANCODE_P, SDL_SCANCODE_Q, SDL_SCANCODE_A};
  std::array<ExitSide, 4> order = {ExitSide::kLeft, ExitSide::kRight, ExitSide::kUp, ExitSide::kDown};
  LearnRig rig;
  std::map<int, int> actual_of;  // learned number -> the game's room
};

std::vector<uint8_t> ShippedGame() {
  std::ifstream in(std::string(MOSAICA_BINARY_DIR) + "/data/games/Crystal Caverns.sna", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The keys held as mosaica-map's key script (--frames N --key FRAME:KEY:HOLD ...), one hold a
// line, for replaying the walk (with enemies made harmless and lives infinite, as here).
void WriteKeyScript(const std::vector<std::vector<int32_t>>& log, const std::filesystem::path& path) {
  const std::map<int32_t, const char*> names = {{SDL_SCANCODE_SPACE, "Space"}, {SDL_SCANCODE_O, "O"},
                                                {SDL_SCANCODE_P, "P"},         {SDL_SCANCODE_Q, "Q"},
                                                {SDL_SCANCODE_A, "A"}};
  std::ofstream out(path);
  out << "--frames " << log.size() << "\n";
  for (size_t f = 0; f < log.size();) {
    size_t end = f + 1;
    while (end < log.size() && log[end] == log[f]) ++end;
    if (log[f].size() == 1) out << "--key " << f << ":" << names.at(log[f][0]) << ":" << end - f << "\n";
    f = end;
  }
}

// The cells (8 x 8) of the screen that a sprite record's last drawing covers.
void MarkSprite(const std::vector<uint8_t>& memory, uint16_t record, std::set<int>& cells) {
  const int x = memory[record + 5], y = memory[record + 6];
  for (int cy = y / 8; cy <= (y + 15) / 8 && cy < kScreenRows; ++cy) {
    for (int cx = x / 8; cx <= (x + 15) / 8 && cx < kScreenColumns; ++cx) cells.insert(cy * kScreenColumns + cx);
  }
}

// The shipped game learned from its title on, played through every room without its module (on
// two tours): the learned rooms and exits lay out as the module's map, and each learned room's picture is
// the module's picture of that room but for the player and what moves.
TEST(RoomLearner, CrystalCavernsLearnedWithoutItsModuleIsItsMap) {
  // The module's own map: every room in its tile, running a while.
  auto game = std::make_shared<CC_Game>();
  game->view = std::make_shared<TileView>(nullptr, nullptr, 1.0f);
  game->view->pixel_width = 1920;
  game->view->pixel_height = 1080;
  game->AttachView();
  game->Start(false);
  for (int i = 0; i < 20; ++i) game->RunFrame();
  game->pressed_keys = {SDL_SCANCODE_SPACE};
  for (int i = 0; i < 20 && game->tiles.size() == 1; ++i) game->RunFrame();
  game->pressed_keys.clear();
  ASSERT_EQ(game->tiles.size(), 22u);
  game->view->SetZoom(1.0f, TileView::kNoPivot, TileView::kNoPivot, true);
  game->view->CenterOn(608, 320, true);
  for (int i = 0; i < 20; ++i) game->RunFrame();
  // What moves in the module's rooms: cells that change over a second.
  std::map<int, std::set<int>> moving;
  std::map<int, std::vector<uint8_t>> before;
  for (int i = 0; i < 50; ++i) {
    for (Tile& tile : game->tiles) {
      std::vector<uint8_t> screen(tile.memory.begin() + kScreenAddress, tile.memory.begin() + kScreenAddress + kScreenBytes);
      std::vector<uint8_t>& last = before[tile.map_room.room];
      for (uint32_t y = 0; y < kScreenHeight && !last.empty(); ++y) {
        for (uint32_t x = 0; x < kScreenWidth; ++x) {
          if (ScreenPixel(std::span<const uint8_t, kScreenBytes>(screen.data(), kScreenBytes), x, y, false) !=
              ScreenPixel(std::span<const uint8_t, kScreenBytes>(last.data(), kScreenBytes), x, y, false)) {
            moving[tile.map_room.room].insert(static_cast<int>((y / 8) * kScreenColumns + x / 8));
          }
        }
      }
      last = std::move(screen);
    }
    game->RunFrame();
  }
  const Layout expected = *game->GetLayout();

  // Two walks through the caverns, taking the doorways in different orders.
  const std::array<ExitSide, 4> orders[] = {{ExitSide::kLeft, ExitSide::kRight, ExitSide::kUp, ExitSide::kDown},
                                            {ExitSide::kDown, ExitSide::kUp, ExitSide::kRight, ExitSide::kLeft}};
  for (size_t tour = 0; tour < std::size(orders); ++tour) {
    SCOPED_TRACE(testing::Message() << "tour " << tour);
    const std::array<ExitSide, 4>& order = orders[tour];
    CavernWalker walker(ShippedGame());
    walker.order = order;
    LearnRig& rig = walker.rig;
    rig.Frames(100);
    ASSERT_EQ(rig.learner.RoomCount(), 1) << "the title";
    rig.tile().memory[cc::kEnemiesHarmful] = 0;  // nothing stops the walk
    rig.tile().memory[cc::kLivesLoss] = 0;
    rig.Frames(5, {SDL_SCANCODE_SPACE});
    rig.Frames(40);
    ASSERT_EQ(rig.learner.RoomCount(), 2);
    EXPECT_EQ(rig.events.back(), (LearnEvent{LearnEvent::Kind::kEnteredNewRoom, 1, std::nullopt, true}));
    walker.actual_of[1] = walker.Room();
    ASSERT_EQ(walker.Room(), cc::kStartRoom);

    std::set<int> visited;
    walker.Explore(visited);
    ASSERT_EQ(visited.size(), 22u);
    std::cerr << "walked " << rig.frame << " frames\n";
    if (tour == 0) WriteKeyScript(rig.key_log, test_env::OutputFolder() / "crystal_caverns_walk.txt");

    // One learned room per room of the game, besides the title, which is linked to nothing.
    EXPECT_EQ(rig.learner.RoomCount(), 23);
    std::set<int> rooms;
    for (auto [learned, room] : walker.actual_of) rooms.insert(room);
    EXPECT_EQ(rooms.size(), 22u);
    EXPECT_EQ(walker.actual_of.size(), 22u);
    for (const LearnedExit& e : rig.learner.Exits()) {
      EXPECT_NE(e.from, 0);
      EXPECT_NE(e.to, 0);
    }
    // The learned layout is the module's, shifted.
    const Layout learned = AutoLayout(rig.learner.Map());
    std::set<std::pair<int, int>> offsets;
    for (size_t r = 0; r < learned.size(); ++r) {
      for (size_t c = 0; c < learned[r].size(); ++c) {
        if (!learned[r][c] || *learned[r][c] == 0) continue;
        const int room = walker.actual_of.at(*learned[r][c]);
        offsets.insert({static_cast<int>(r) - room / cc::kMapColumns, static_cast<int>(c) - room % cc::kMapColumns});
        EXPECT_TRUE(expected[static_cast<size_t>(room / cc::kMapColumns)][static_cast<size_t>(room % cc::kMapColumns)]);
      }
    }
    EXPECT_EQ(offsets.size(), 1u);

    for (const MapRoom& room : game->GetMap()) {
      const auto learned_number = std::find_if(walker.actual_of.begin(), walker.actual_of.end(),
                                               [&](const auto& p) { return p.second == room.room; });
      ASSERT_NE(learned_number, walker.actual_of.end()) << room.room;
      const std::vector<uint8_t> picture = rig.learner.RoomScreen(learned_number->first);
      const std::vector<uint8_t>& state = rig.start_states.at(learned_number->first).memory;
      Tile& tile = game->TileForRoom(room.room);
      std::set<int> ignored = moving[room.room];
      MarkSprite(state, cc::kPlayer, ignored);
      for (const std::vector<uint8_t>* memory : {&state, static_cast<const std::vector<uint8_t>*>(&tile.memory)}) {
        for (int e = 0; e < (*memory)[cc::kEnemyState + 1]; ++e) {
          MarkSprite(*memory, static_cast<uint16_t>(cc::kEnemyState + 2 + 16 * e), ignored);
        }
      }
      int differing = 0, compared = 0;
      for (int y = room.source_y; y < room.source_y + room.height; ++y) {
        for (int x = room.source_x; x < room.source_x + room.width; ++x) {
          if (ignored.count((y / 8) * kScreenColumns + x / 8)) continue;
          ++compared;
          const auto at = [](const std::vector<uint8_t>& m, size_t base) {
            return std::span<const uint8_t, kScreenBytes>(m.data() + base, kScreenBytes);
          };
          differing += ScreenPixel(at(picture, 0), x, y, false) != ScreenPixel(at(tile.memory, kScreenAddress), x, y, false);
        }
      }
      EXPECT_EQ(differing, 0) << "room " << room.room << " (learned " << learned_number->first << ")";
      EXPECT_GT(compared, room.width * room.height * 3 / 4) << room.room;
    }
  }
}



// The shipped game with only its title and two rooms learned: back into the first room, the key
// let go as soon as it is entered (so the change is not seen as a walk), and a new game after a
// lost one both find the room learned before, though what the game keeps of how a room was
// entered (the player's respawn point, what the drawing left on the stack) differs from the one
// visit seen.
TEST(RoomLearner, CrystalCavernsRoomsRecognisedWhenFewAreLearned) {
  CavernWalker walker(ShippedGame());
  LearnRig& rig = walker.rig;
  rig.Frames(100);
  rig.tile().memory[cc::kEnemiesHarmful] = 0;
  rig.Frames(5, {SDL_SCANCODE_SPACE});
  rig.Frames(40);
  ASSERT_EQ(rig.learner.RoomCount(), 2);
  ASSERT_EQ(walker.Room(), cc::kStartRoom);
  EXPECT_EQ(walker.Exit(ExitSide::kLeft).kind, LearnEvent::Kind::kEnteredNewRoom);
  ASSERT_EQ(rig.learner.RoomCount(), 3);

  const std::optional<std::pair<int, int>> door = walker.Doorway(ExitSide::kRight);
  ASSERT_TRUE(door && walker.GoTo(door->first, door->second));
  const size_t seen = rig.events.size();
  ASSERT_TRUE(rig.FramesUntil([&] { return walker.Room() == cc::kStartRoom; }, 50, {CavernWalker::kKeys[1]}));
  rig.Frames(60);
  ASSERT_EQ(rig.events.size(), seen + 1);
  EXPECT_EQ(rig.events.back().kind, LearnEvent::Kind::kEnteredKnownRoom);
  EXPECT_EQ(rig.events.back().room, 1);
  EXPECT_EQ(rig.learner.RoomCount(), 3);

  // The game lost: its end screen (learned), the title again, then a new game in the first room.
  rig.tile().memory[cc::kPlayState] = 1;
  rig.Frames(400);
  rig.Frames(5, {SDL_SCANCODE_SPACE});
  rig.Frames(60);
  ASSERT_EQ(walker.Room(), cc::kStartRoom);
  EXPECT_EQ(rig.learner.CurrentRoom(), 1);
  EXPECT_EQ(rig.learner.RoomCount(), 4);
  std::vector<int> entered;
  for (const LearnEvent& e : rig.events) entered.push_back(e.room);
  std::cerr << "frames " << rig.frame << " rooms entered " << testing::PrintToString(entered) << "\n";
}

}  // namespace
