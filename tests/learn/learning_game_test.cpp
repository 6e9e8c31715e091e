// LearningGame on synthetic flip-screen games no module knows, its tiles on the worker pool: rooms learned while keys are held each get a live tile, play moves between them,
// the learned map is kept in the per-user folder for the next start (and forgotten on a reset,
// after the question), damaged files are ignored with a notice, and a crash while the files are
// written leaves them readable.
#include "learn/learning_game.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "app/data_files.h"
#include "framework/layout_file.h"
#include "learn/learned_files.h"
#include "machine/screen.h"
#include "machine/snapshot.h"
#include "mapview/tile_view.h"
#include "support/learn_games.h"
#include "support/test_env.h"

namespace fs = std::filesystem;

namespace {

// The synthetic flip-screen game under the name a user might give it, written into "games".
std::string WriteGame(LearnGame which) {
  const std::string name = FactsOf(which).name + ".sna";
  const std::vector<uint8_t> sna = LearnGameSnapshot(which).Build48K();
  const fs::path path = test_env::UserDataFolder() / "games" / name;
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(sna.data()), static_cast<std::streamsize>(sna.size()));
  return name;
}

// The game with a view of no window so large that every room is on screen and runs every frame.
std::unique_ptr<LearningGame> NewGame(const std::string& snapshot) {
  auto game = std::make_unique<LearningGame>("Flip", snapshot);
  auto view = std::make_shared<TileView>(nullptr, nullptr, 1.0f);
  view->pixel_width = 1 << 20;
  view->pixel_height = 1 << 20;
  view->zoom_value = SmoothValue{1.0f, 1.0f};
  view->x_value = SmoothValue{0.0f, 0.0f};
  view->y_value = SmoothValue{0.0f, 0.0f};
  game->view = view;
  game->AttachView();
  view->SizeDataBuffers();
  return game;
}

// Runs frames with the keys held until `done` or `limit` frames; returns whether it got there.
bool RunUntil(LearningGame& game, std::vector<int32_t> keys, int limit, const std::function<bool()>& done) {
  game.pressed_keys = std::move(keys);
  for (int i = 0; i < limit; ++i) {
    if (done()) break;
    game.RunFrame();
  }
  game.pressed_keys.clear();
  return done();
}

std::vector<uint8_t> Screen(const Tile& tile) {
  return {tile.memory.begin() + kScreenAddress, tile.memory.begin() + kScreenAddress + kScreenBytes};
}

// The start room (00), then the right-hand key held until the room to its right (01) is entered.
void LearnTwoRooms(LearningGame& game, const LearnGameFacts& facts) {
  if (game.Learner().RoomCount() >= 2) return;  // learned before
  ASSERT_TRUE(RunUntil(game, {}, 100, [&] { return game.Learner().RoomCount() >= 1; }));
  const int32_t right = facts.keys[static_cast<size_t>(ExitSide::kRight)];
  ASSERT_TRUE(RunUntil(game, {right}, 400, [&] { return game.Learner().RoomCount() >= 2; }));
  RunUntil(game, {}, 20, [] { return false; });  // settled in, drawn
}

// Two of the games, told apart by their keys and by how a room is drawn.
class LearningGameTest : public ::testing::TestWithParam<LearnGame> {
 protected:
  void SetUp() override {
    fs::remove_all(test_env::UserDataFolder());
    ask_forget_learned_map = nullptr;
    snapshot_ = WriteGame(GetParam());
  }
  void TearDown() override { ask_forget_learned_map = nullptr; }
  fs::path Folder() const { return test_env::UserDataFolder() / "learned" / snapshot_; }
  std::unique_ptr<LearningGame> Game() const { return NewGame(snapshot_); }
  const LearnGameFacts& Facts() const { return FactsOf(GetParam()); }
  int32_t KeyTo(ExitSide side) const { return Facts().keys[static_cast<size_t>(side)]; }
  std::string snapshot_;
};

TEST_P(LearningGameTest, RoomsLearnedWhilePlayingEachRunInTheirOwnTileAndPlayMovesBetweenThem) {
  std::unique_ptr<LearningGame> game = Game();
  game->Start(false);
  ASSERT_EQ(game->tiles.size(), 1u);
  LearnTwoRooms(*game, Facts());

  // One tile per learned room, play in the room entered last; walked out of 00 by its right side,
  // 01 lies to the right of it.
  const RoomLearner& learner = game->Learner();
  ASSERT_EQ(game->tiles.size(), 2u);
  EXPECT_EQ(game->active_room, 1);
  EXPECT_EQ(game->MapRooms(), (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(learner.Exits(), (std::vector<LearnedExit>{{0, 1, ExitSide::kRight}}));
  const MapRoom& first = game->TileForRoom(0).map_room;
  const MapRoom& second = game->TileForRoom(1).map_room;
  EXPECT_EQ(second.y, first.y);
  EXPECT_EQ(first.x + first.width + 8, second.x);

  // The room left behind runs from its start state: its picture changes (its enemy paces) while
  // it still shows its room.
  const std::vector<uint8_t> before = Screen(game->TileForRoom(0));
  bool moved = false;
  for (int i = 0; i < 50 && !moved; ++i) {
    game->RunFrame();
    moved = Screen(game->TileForRoom(0)) != before;
  }
  EXPECT_TRUE(moved);
  EXPECT_TRUE(learner.StillShows(0, game->TileForRoom(0).memory));

  // A background machine that leaves its room goes back to the room's start state: here it is
  // handed the other room's machine.
  TileState::Copy(game->TileForRoom(1), game->TileForRoom(0));
  ASSERT_FALSE(learner.StillShows(0, game->TileForRoom(0).memory));
  EXPECT_TRUE(RunUntil(*game, {}, 20, [&] { return learner.StillShows(0, game->TileForRoom(0).memory); }));

  // Walking back left enters the learned room 00: play moves into its tile, no room is added, and
  // the tile left behind is back at its start.
  ASSERT_TRUE(RunUntil(*game, {KeyTo(ExitSide::kLeft)}, 400, [&] { return game->active_room == 0; }));
  EXPECT_EQ(game->tiles.size(), 2u);
  EXPECT_EQ(learner.RoomCount(), 2);
  game->RunFrame();
  EXPECT_TRUE(learner.StillShows(0, game->TileForRoom(0).memory));
  EXPECT_TRUE(learner.StillShows(1, game->TileForRoom(1).memory));

  // Forgetting the room on the right drops its tile and its file.
  game->WaitForFiles();
  ASSERT_TRUE(fs::exists(LearnedRoomFile(Folder(), 1)));
  ASSERT_EQ(game->ForgettableRoom(), std::optional<int32_t>(0));
  game->ForgetRoom(1);
  EXPECT_EQ(game->MapRooms(), (std::vector<int32_t>{0}));
  EXPECT_EQ(game->tiles.size(), 1u);
  game->WaitForFiles();
  EXPECT_FALSE(fs::exists(LearnedRoomFile(Folder(), 1)));
}

// The registers a room's state runs on.
std::vector<uint16_t> Registers(const Z80Cpu& cpu) {
  return {cpu.pc, cpu.sp, cpu.af, cpu.bc, cpu.de, cpu.hl, cpu.ix, cpu.iy, cpu.af_alt, cpu.bc_alt, cpu.de_alt, cpu.hl_alt,
          cpu.i, cpu.im, cpu.iff1, cpu.iff2};
}

// A learned room's start state is the whole machine of the frame the room was learned on: a tile
// sent back to it, the state file and the tile of the next start all hold that machine, ROM
// included, byte for byte.
TEST_P(LearningGameTest, ALearnedRoomStartsFromTheWholeMachineOfTheFrameItWasLearnedOn) {
  std::vector<uint8_t> memory;
  std::vector<uint16_t> registers;
  {
    std::unique_ptr<LearningGame> game = Game();
    game->Start(false);
    ASSERT_TRUE(RunUntil(*game, {}, 100, [&] { return game->Learner().RoomCount() >= 1; }));
    ASSERT_TRUE(RunUntil(*game, {KeyTo(ExitSide::kRight)}, 400, [&] { return game->Learner().RoomCount() >= 2; }));
    ASSERT_EQ(game->active_room, 1);
    memory = game->TileForRoom(1).memory;
    registers = Registers(game->TileForRoom(1).cpu);
    ASSERT_EQ(memory.size(), 0x10000u);
    // Played on, then left: the tile left behind is back at the start state at once.
    RunUntil(*game, {}, 30, [] { return false; });
    ASSERT_NE(game->TileForRoom(1).memory, memory);
    ASSERT_TRUE(RunUntil(*game, {KeyTo(ExitSide::kLeft)}, 400, [&] { return game->active_room == 0; }));
    EXPECT_EQ(game->TileForRoom(1).memory, memory);
    EXPECT_EQ(Registers(game->TileForRoom(1).cpu), registers);
    game->WaitForFiles();
  }
  std::vector<uint8_t> read;
  Z80Cpu cpu{};
  uint8_t paging = 0;
  LoadSnapshotImage(SnapshotMachine::k48K, std::span<const uint8_t>(memory).first(0x4000),
                    ReadFile(LearnedRoomFile(Folder(), 1)), "room-01.szx", read, cpu, paging);
  EXPECT_EQ(read, memory);
  EXPECT_EQ(Registers(cpu), registers);

  std::unique_ptr<LearningGame> again = Game();
  again->Start(false);
  ASSERT_EQ(again->tiles.size(), 2u);
  EXPECT_EQ(again->TileForRoom(1).memory, memory);
  EXPECT_EQ(Registers(again->TileForRoom(1).cpu), registers);
}

TEST_P(LearningGameTest, TheLearnedMapIsKeptForTheNextStartAndForgottenOnAResetAfterTheQuestion) {
  {
    std::unique_ptr<LearningGame> game = Game();
    game->Start(false);
    LearnTwoRooms(*game, Facts());
  }
  for (int32_t room : {0, 1}) EXPECT_TRUE(fs::exists(LearnedRoomFile(Folder(), room))) << room;
  const fs::path layout_file = test_env::UserDataFolder() / LayoutFileName(snapshot_);
  ASSERT_TRUE(ReadLayoutFile(layout_file));

  // The next start shows every learned room at once, each from its start state, laid out as saved.
  std::unique_ptr<LearningGame> again = Game();
  again->Start(false);
  EXPECT_EQ(again->tiles.size(), 2u);
  EXPECT_EQ(again->GetLayout(), ReadLayoutFile(layout_file));
  EXPECT_EQ(again->Notice().find("damaged"), std::string::npos) << again->Notice();
  // 00 plays from the snapshot, which draws it afresh; 01 runs from its start state.
  EXPECT_TRUE(again->Learner().StillShows(1, again->TileForRoom(1).memory));
  // And goes on learning: right to the doorway in 00's floor, then down into the room below.
  auto player_x = [&] { return again->TileForRoom(again->active_room).memory[Facts().player_x_address]; };
  ASSERT_TRUE(RunUntil(*again, {KeyTo(ExitSide::kRight)}, 400, [&] { return player_x() == kLearnGameDoorColumn; }));
  ASSERT_TRUE(RunUntil(*again, {KeyTo(ExitSide::kDown)}, 400, [&] { return again->Learner().RoomCount() >= 3; }));
  EXPECT_EQ(again->tiles.size(), 3u);

  // Shift+Enter's reset asks first: kept when the answer is no, forgotten when it is yes.
  static std::string asked;
  ask_forget_learned_map = [](const std::string& title) {
    asked = title;
    return false;
  };
  again->Start(true);
  EXPECT_EQ(asked, "Flip");
  EXPECT_EQ(again->tiles.size(), 3u);
  ask_forget_learned_map = [](const std::string&) { return true; };
  again->Start(true);
  EXPECT_EQ(again->tiles.size(), 1u);
  EXPECT_FALSE(fs::exists(Folder()));
  EXPECT_FALSE(fs::exists(layout_file));
}

TEST_P(LearningGameTest, DamagedLearnedFilesAreIgnoredWithANoticeAndLearningStartsAfresh) {
  {
    std::unique_ptr<LearningGame> game = Game();
    game->Start(false);
    LearnTwoRooms(*game, Facts());
  }
  const std::vector<uint8_t> learner = ReadFile(LearnerFile(Folder()));
  struct Case {
    const char* name;
    fs::path file;
    std::string bytes;
  };
  const Case cases[] = {
      {"learner file of garbage", LearnerFile(Folder()), "not a learned map"},
      {"learner file cut short", LearnerFile(Folder()), std::string(learner.begin(), learner.begin() + learner.size() / 2)},
      {"room state cut short", LearnedRoomFile(Folder(), 1), "ZXST"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The good files of both rooms (learned again after the last case), then the damage.
    {
      std::unique_ptr<LearningGame> game = Game();
      game->Start(false);
      LearnTwoRooms(*game, Facts());
    }
    std::ofstream(c.file, std::ios::binary | std::ios::trunc) << c.bytes;
    std::unique_ptr<LearningGame> game = Game();
    game->Start(false);
    EXPECT_EQ(game->tiles.size(), 1u);
    EXPECT_EQ(game->Notice().rfind("the learned map in " + Folder().string() + " is damaged (", 0), 0u)
        << game->Notice();
    EXPECT_NE(game->GetStatus().find(game->Notice()), std::string::npos);
    // Learning goes on from scratch.
    LearnTwoRooms(*game, Facts());
    EXPECT_EQ(game->tiles.size(), 2u);
  }
}

// A learning game killed at many moments while it learns and writes its files: every time the
// files left behind read as a whole learned map (or none), never as a damaged one.
TEST_P(LearningGameTest, AKillWhileTheFilesAreWrittenLeavesThemWhole) {
  for (int k = 0; k < 6; ++k) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child learns over and over, writing the files each time a room is learned.
      for (;;) {
        std::unique_ptr<LearningGame> game = Game();
        game->Start(true);
        LearnTwoRooms(*game, Facts());
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100 + 61 * k));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    std::unique_ptr<LearningGame> game = Game();
    game->Start(false);
    EXPECT_EQ(game->Notice().find("damaged"), std::string::npos) << "kill " << k << ": " << game->Notice();
  }
}

INSTANTIATE_TEST_SUITE_P(Games, LearningGameTest, ::testing::Values(LearnGame::kFlip, LearnGame::kBlackThenRows),
                         [](const ::testing::TestParamInfo<LearnGame>& info) { return FactsOf(info.param).name; });

// A game whose screen never changes to another room, and one that redraws its whole screen every
// frame, played with the walking key held: one tile and no room beyond the first, the learner's
// notice in the status (the window title) and nothing that breaks.
TEST(LearningGameNotices, NothingLearnedAndCannotBeLearnedSaySo) {
  const struct {
    LearnGame game;
    const char* notice;
  } cases[] = {{LearnGame::kStill, RoomLearner::kNothingLearnedNotice},
               {LearnGame::kRedraw, RoomLearner::kCannotLearnNotice}};
  for (const auto& c : cases) {
    SCOPED_TRACE(FactsOf(c.game).name);
    fs::remove_all(test_env::UserDataFolder());
    std::unique_ptr<LearningGame> game = NewGame(WriteGame(c.game));
    game->Start(false);
    RunUntil(*game, {FactsOf(c.game).keys[static_cast<size_t>(ExitSide::kRight)]}, 300, [] { return false; });
    EXPECT_EQ(game->Notice(), c.notice);
    EXPECT_NE(game->GetStatus().find(c.notice), std::string::npos) << game->GetStatus();
    EXPECT_LE(game->Learner().RoomCount(), 1);
    EXPECT_EQ(game->tiles.size(), 1u);
  }
}

}  // namespace
