// The room learner on real 48K machines: the synthetic flip-screen games of several kinds walked
// with held keys, the games it cannot learn, start states and background rooms, forgetting, its
// file; and the shipped Crystal Caverns learned without its module.
#include "learn/room_learner.h"

#include <gtest/gtest.h>

#include <algorithm>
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
    if (first_time) EXPECT_EQ(event.room, expected_new++);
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

}  // namespace
