// The room learner on real 48K machines: the synthetic flip-screen games of several kinds walked
// with held keys, the games it cannot learn, start states and background rooms, forgetting, its
// file; and the shipped Crystal Caverns learned without its module.
#include "learn/room_learner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string_view>
#include <map>
#include <set>

#include "framework/auto_layout.h"
#include "support/learn_games.h"
#include "support/learn_rig.h"

namespace {

constexpr const char* kSideNames[] = {"left", "right", "up", "down"};

// The room beside `room` on the learn games' grid, or -1 at its edge.
int Neighbour(int room, ExitSide side) {
  const int column = room % kLearnGameColumns, row = room / kLearnGameColumns;
  switch (side) {
    case ExitSide::kLeft: return column > 0 ? room - 1 : -1;
    case ExitSide::kRight: return column + 1 < kLearnGameColumns ? room + 1 : -1;
    case ExitSide::kUp: return row > 0 ? room - kLearnGameColumns : -1;
    case ExitSide::kDown: break;
  }
  return row + 1 < kLearnGameRows ? room + kLearnGameColumns : -1;
}

// Plays a learn game the way a player would: lines up with a doorway, then walks through it,
// holding the key until the learner has settled in the next room.
class Walker {
 public:
  explicit Walker(LearnGame game) : facts(FactsOf(game)), rig(LearnGameSnapshot(game)) {}

  int ActualRoom() { return rig.tile().memory[facts.room_address]; }
  int X() { return rig.tile().memory[facts.player_x_address]; }
  int Y() { return rig.tile().memory[facts.player_y_address]; }
  int32_t Key(ExitSide side) const { return facts.keys[static_cast<size_t>(side)]; }

  // Walks along one axis until the player's cell is `target`.
  void LineUp(bool horizontal, int target) {
    for (int i = 0; i < 200; ++i) {
      const int at = horizontal ? X() : Y();
      if (at == target) return;
      const ExitSide way = horizontal ? (at < target ? ExitSide::kRight : ExitSide::kLeft)
                                      : (at < target ? ExitSide::kDown : ExitSide::kUp);
      rig.Frame({Key(way)});
    }
    FAIL() << "could not line up";
  }
  // Walks out of the room by `side`; the learner's event for the room entered.
  LearnEvent Walk(ExitSide side) {
    const bool vertical = side == ExitSide::kUp || side == ExitSide::kDown;
    LineUp(vertical, vertical ? kLearnGameDoorColumn : kLearnGameDoorRow);
    const int from = ActualRoom();
    for (int i = 0; i < 400; ++i) {
      const LearnEvent event = rig.Frame({Key(side)});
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
  int expected_new = 1;
  for (ExitSide side : kTour) {
    const int from_actual = w.ActualRoom();
    const int from = w.rig.learner.CurrentRoom();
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
  }

  // One learned room per room of the game, each always the same one.
  EXPECT_EQ(w.rig.learner.RoomCount(), kLearnGameRooms);
  std::set<int> actual;
  for (auto [learned, room] : w.actual_of) actual.insert(room);
  EXPECT_EQ(actual.size(), w.actual_of.size());
  for (const LearnEvent& e : w.rig.events) EXPECT_TRUE(w.actual_of.count(e.room));
  // Nine different ways were walked; each exit leads where the grid says.
  const std::vector<LearnedExit> exits = w.rig.learner.Exits();
  EXPECT_EQ(exits.size(), 9u);
  for (const LearnedExit& e : exits) {
    EXPECT_EQ(w.actual_of[e.to], Neighbour(w.actual_of[e.from], e.side))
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
      offsets.insert({static_cast<int>(r) - room / kLearnGameColumns, static_cast<int>(c) - room % kLearnGameColumns});
      ++placed;
    }
  }
  EXPECT_EQ(placed, kLearnGameRooms);
  EXPECT_EQ(offsets.size(), 1u);
  EXPECT_EQ(w.rig.learner.Notice(), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Games, WalkedGame,
                         ::testing::Values(LearnGame::kFlip, LearnGame::kBlackThenRows, LearnGame::kLookAlike,
                                           LearnGame::kSlide),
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
  w.rig.learner.Forget(1);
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
  w.rig.learner.Forget(42);  // not a room: nothing happens
  EXPECT_EQ(w.rig.learner.RoomCount(), 3);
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

  // Offsets into the file: a signature line, three numbers, the rooms, then the exits.
  const size_t rooms_at = std::string_view("Mosaica learned rooms 1\n").size() + 12;
  const size_t exits_at = rooms_at + kLearnGameRooms * (12 + 96 + 0xC000);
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
      {"an exit to no room", [&](auto& b) { b[exits_at + 4 + 4] = 99; }},
      {"an exit by no side", [&](auto& b) { b[exits_at + 4 + 8] = 4; }},
      {"an exit count beyond the file", [&](auto& b) { b[exits_at + 1] = 0xFF; }},
  };
  for (const Damage& d : damages) {
    std::vector<uint8_t> bytes = saved;
    d.apply(bytes);
    EXPECT_EQ(RoomLearner::Load(bytes), std::nullopt) << d.what;
  }
}

}  // namespace
