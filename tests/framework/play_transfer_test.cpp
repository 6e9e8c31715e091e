// Play moving from room to room in a real emulated 48K game: a tiny Z80 program that draws its
// room number, walks to the next room on one key and ends the game on another, run through
// RunFrame with a module that hooks it the way the game modules hook real games.
#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "mapview/tile_view.h"
#include "support/code_game.h"
#include "support/test_env.h"

namespace {

// The game's variables.
constexpr uint16_t kRoom = 0x9000;      // the room being played
constexpr uint16_t kStart = 0x9001;     // where play begins
constexpr uint16_t kMoves = 0x9002;     // room changes made with the key
constexpr uint16_t kWalks = 0x9003;     // room changes made on its own (the Restless cheat)
constexpr uint16_t kClock = 0x9004;     // play frames, counted by the clock routine
constexpr uint16_t kRestless = 0x9005;  // nonzero: walk to the next room every frame
constexpr uint16_t kDraws = 0x9006;     // times the room was drawn
constexpr uint16_t kLives = 0x9007;     // only ever poked by a cheat
constexpr uint16_t kGames = 0x9008;     // games begun
constexpr uint8_t kStartRoom = 2;

constexpr int32_t kKeySpace = 44;  // begin play
constexpr int32_t kKeyN = 17;      // next room
constexpr int32_t kKeyQ = 20;      // game over

// Enough of an assembler for the program below: bytes, labels, JR/DJNZ and CALL to labels.
class Program {
 public:
  explicit Program(uint16_t origin) : origin_(origin) {}
  uint16_t Here() const { return static_cast<uint16_t>(origin_ + bytes_.size()); }
  Program& operator()(std::initializer_list<uint8_t> bytes) {
    bytes_.insert(bytes_.end(), bytes);
    return *this;
  }
  // An instruction with a 16-bit operand (LD A,(nn), LD (nn),A, LD HL,nn).
  Program& Word(uint8_t opcode, uint16_t operand) {
    return (*this)({opcode, static_cast<uint8_t>(operand), static_cast<uint8_t>(operand >> 8)});
  }
  void Label(const std::string& name) { labels_[name] = Here(); }
  Program& Relative(uint8_t opcode, const std::string& target) {
    bytes_.push_back(opcode);
    relative_.push_back({bytes_.size(), target});
    bytes_.push_back(0);
    return *this;
  }
  Program& Call(const std::string& target) {
    bytes_.push_back(0xCD);
    absolute_.push_back({bytes_.size(), target});
    bytes_.insert(bytes_.end(), {0, 0});
    return *this;
  }
  uint16_t At(const std::string& label) const { return labels_.at(label); }
  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> out = bytes_;
    for (const auto& [offset, target] : relative_) {
      const int32_t distance = At(target) - (origin_ + static_cast<int32_t>(offset) + 1);
      if (distance < -128 || distance > 127) throw std::logic_error("jump out of range to " + target);
      out[offset] = static_cast<uint8_t>(distance);
    }
    for (const auto& [offset, target] : absolute_) {
      out[offset] = static_cast<uint8_t>(At(target));
      out[offset + 1] = static_cast<uint8_t>(At(target) >> 8);
    }
    return out;
  }

 private:
  uint16_t origin_;
  std::vector<uint8_t> bytes_;
  std::map<std::string, uint16_t> labels_;
  std::vector<std::pair<size_t, std::string>> relative_, absolute_;
};

// The game. Every HALT waits for the frame interrupt, so each displayed frame reads the keys
// once, right at its start. Keys are read only in the focused room (the machine's rule).
//   title:   wait for SPACE; room = start; [start hook]
//   enter:   [room hook]; draw the room number into the top bitmap row; [draw done]
//   release: wait until N is let go, so that one press moves one room, whichever tile runs next
//   play:    clock; if restless, walk on; Q: [game over], back to the title; N: next room
// A restless game wanders by itself: it walks to the next room every frame, ends its game every
// fourth walk and begins again at once, so it passes every hook without a key.
Program Game() {
  Program p(0x8000);
  p({0xF3, 0xED, 0x56, 0xFB});  // DI; IM 1; EI
  p.Label("title");
  p({0x76}).Word(0x3A, kRestless)({0xB7}).Relative(0x20, "begin");  // HALT; restless: JR NZ
  p({0x3E, 0x7F, 0xDB, 0xFE, 0x1F}).Relative(0x38, "title");        // SPACE not held: JR C
  p.Label("begin");
  p.Word(0x21, kGames)({0x34});            // INC (games)
  p.Word(0x3A, kStart).Word(0x32, kRoom);  // LD A,(start); LD (room),A
  p.Label("start_hook");
  p({0x00});
  p.Label("room_hook");
  p({0x00});
  p.Word(0x3A, kRoom).Word(0x21, 0x4000)({0x06, 0x20});  // LD A,(room); LD HL,4000; LD B,32
  p.Label("draw");
  p({0x77, 0x23}).Relative(0x10, "draw");  // LD (HL),A; INC HL; DJNZ
  p.Word(0x21, kDraws)({0x34});            // INC (draws)
  p.Label("draw_done");
  p({0x00});
  p.Label("release");
  p({0x3E, 0x7F, 0xDB, 0xFE, 0xE6, 0x08}).Relative(0x20, "play");  // N let go: JR NZ
  p({0x76}).Relative(0x18, "release");                             // HALT; JR release
  p.Label("play");
  p({0x76}).Call("clock");
  p.Word(0x3A, kRestless)({0xB7}).Relative(0x20, "walk");          // restless: JR NZ
  p({0x3E, 0xFB, 0xDB, 0xFE, 0x1F}).Relative(0x30, "game_over");   // Q held: JR NC
  p({0x3E, 0x7F, 0xDB, 0xFE, 0xE6, 0x08}).Relative(0x20, "play");  // N not held: JR NZ
  p.Word(0x21, kMoves)({0x34}).Relative(0x18, "next");
  p.Label("walk");
  p.Word(0x21, kWalks)({0x34, 0x7E, 0xE6, 0x03}).Relative(0x28, "game_over");  // INC (HL); every 4th: JR Z
  p.Label("next");
  p.Word(0x21, kRoom)({0x34}).Relative(0x18, "room_hook");  // INC (room); JR room_hook
  p.Label("game_over");
  p({0x00}).Relative(0x18, "title");
  p.Label("clock");
  p.Word(0x21, kClock)({0x34, 0xC9});  // INC (clock); RET
  return p;
}

const Program& TheProgram() {
  static const Program program = Game();
  return program;
}

// The interrupt routine outlasts the 32 T-states the interrupt line is up, so each frame takes
// exactly one interrupt.
std::vector<uint8_t> Rom() { return MakeRom({{0x38, {0xE5, 0xE1, 0xFB, 0xC9}}}); }  // PUSH HL; POP HL; EI; RET

SnapshotBuilder Snapshot() {
  SnapshotBuilder b;
  b.Place(0x8000, TheProgram().Bytes());
  b.At(kStart) = kStartRoom;
  b.pc = 0x8000;
  return b;
}

// The module: hooks as the game modules write them, a per-tile patch that stops the clock in
// background rooms, one cheat the user left off and one they switched on, a status panel.
class TransferGame : public CodeGame48 {
 public:
  TransferGame() : CodeGame48(Rom(), Snapshot()) {
    // Rooms 1 to 3 side by side on screen, room 9 far off to the right.
    rooms = {{1, 0, 0, 256, 192, 0, 0},
             {2, 256, 0, 256, 192, 0, 0},
             {3, 512, 0, 256, 192, 0, 0},
             {9, 2048, 0, 256, 192, 0, 0}};
  }
  void Load() override {
    CodeGame48::Load();
    const Program& p = TheProgram();
    InstallCodeHook(memory_template, p.At("start_hook"), 0x00,
                    [this](Tile& tile) { ExpandMap(tile, tile.memory[kRoom]); });
    InstallCodeHook(memory_template, p.At("room_hook"), 0x00, [this](Tile& tile) {
      MoveToRoom(tile, tile.memory[kRoom]);
      tile.memory[kRoom] = static_cast<uint8_t>(tile.map_room.room);  // every tile keeps its own room
    });
    InstallCodeHook(memory_template, p.At("draw_done"), 0x00, [](Tile& tile) { tile.screen_ready = true; });
    InstallCodeHook(memory_template, p.At("game_over"), 0x00, [this](Tile& tile) { CollapseMap(tile); });
  }
  std::vector<Cheat>& GetCheats() override { return cheats; }
  std::vector<Panel> GetPanels() override { return {{0, 184, 256, 8, 6}}; }
  void PatchTile(Tile& tile) override { tile.memory[TheProgram().At("clock")] = 0xC9; }

  std::vector<Cheat> cheats{{"Restless", false, {{kRestless, 1}}}, {"Lives", true, {{kLives, 0x99}}}};
};

// The room number drawn into the tile's display file, or -1 when the row is not one number.
int32_t ShownRoom(const Tile& tile) {
  for (uint16_t a = 0x4000; a < 0x4020; ++a) {
    if (tile.memory[a] != tile.memory[0x4000]) return -1;
  }
  return tile.memory[0x4000];
}

class PlayTransfer : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::remove_all(test_env::UserDataFolder());  // no layout file
    game.view = std::make_shared<TileView>(nullptr, nullptr, 1.0f);
    game.view->pixel_width = 1920;
    game.view->pixel_height = 1080;
    game.AttachView();
    game.Start(false);
  }
  void Frame(std::vector<int32_t> keys = {}) {
    game.pressed_keys = std::move(keys);
    game.RunFrame();
  }
  // From the title screen into play in the start room, every room drawn.
  void BeginPlay() {
    Frame();  // the program reaches its title loop
    Frame({kKeySpace});
    ASSERT_EQ(game.tiles.size(), 4u);
    Frame();  // every tile's first run
  }
  Tile& In(int32_t room) { return game.TileForRoom(room); }
  uint8_t Byte(int32_t room, uint16_t address) { return In(room).memory[address]; }
  TransferGame game;
};

TEST_F(PlayTransfer, TheTitleScreenRunsInOneTileUntilPlayBegins) {
  for (int i = 0; i < 3; ++i) Frame({kKeyN});
  ASSERT_EQ(game.tiles.size(), 1u);
  EXPECT_EQ(game.active_room, 0);
  EXPECT_EQ(game.tiles[0].memory[kRoom], 0);
  EXPECT_EQ(game.tiles[0].memory[kLives], 0x99);  // the user's choice in the start tile
  EXPECT_EQ(game.tiles[0].memory[kRestless], 0);
}

TEST_F(PlayTransfer, ExpansionGivesEveryRoomALiveTileShowingItself) {
  Frame();
  Frame({kKeySpace});
  ASSERT_EQ(game.tiles.size(), 4u);
  EXPECT_EQ(game.active_room, kStartRoom);
  EXPECT_TRUE(In(kStartRoom).active);
  EXPECT_EQ(game.view->panels, game.GetPanels());
  for (const Tile& tile : game.tiles) {
    EXPECT_FALSE(tile.screen_ready) << tile.map_room.room;  // all need a catch-up run
    EXPECT_FALSE(tile.started) << tile.map_room.room;
    EXPECT_EQ(tile.cpu.pc, TheProgram().At("room_hook")) << tile.map_room.room;  // the playing state
    EXPECT_EQ(tile.memory[kRoom], kStartRoom) << tile.map_room.room;
  }

  Frame();  // the one after: each tile's catch-up run
  EXPECT_EQ(game.running_count, 4);
  EXPECT_EQ(game.boosted_count, 0);  // every room finished its picture itself
  for (const Tile& tile : game.tiles) {
    const int32_t room = tile.map_room.room;
    EXPECT_TRUE(tile.screen_ready) << room;
    EXPECT_EQ(ShownRoom(tile), room);
    EXPECT_EQ(tile.memory[kRoom], room);
    EXPECT_EQ(tile.memory[kDraws], 1) << room;
    EXPECT_EQ(tile.memory[kLives], 0x99) << room;
    const bool background = room != kStartRoom;
    EXPECT_EQ(tile.memory[TheProgram().At("clock")], background ? 0xC9 : 0x21) << room;
    EXPECT_EQ(tile.memory[kRestless], background ? 1 : 0) << room;
  }
  EXPECT_EQ(game.active_room, kStartRoom);
}

TEST_F(PlayTransfer, AKeyMovesPlayToTheNeighbourInTheSameFrame) {
  BeginPlay();
  for (int i = 0; i < 3; ++i) Frame();
  const uint8_t clock = Byte(2, kClock);
  ASSERT_GT(clock, 0);
  game.view->dirty = false;
  const float camera_x = game.view->x_value.target;

  Frame({kKeyN});
  EXPECT_EQ(game.active_room, 3);
  EXPECT_TRUE(game.view->dirty);
  EXPECT_EQ(game.view->x_value.target, camera_x);  // room 3 was in view already: no scrolling
  // Play, with the user's cheat choice, is in room 3 now.
  EXPECT_TRUE(In(3).active);
  EXPECT_EQ(Byte(3, kMoves), 1);
  EXPECT_EQ(Byte(3, kRoom), 3);
  EXPECT_EQ(Byte(3, kClock), clock + 1);
  EXPECT_EQ(Byte(3, kRestless), 0);
  EXPECT_EQ(Byte(3, kLives), 0x99);
  EXPECT_EQ(Byte(3, TheProgram().At("clock")), 0x21);
  // Room 2 became a background room: patched, every cheat in force, still in room 2.
  EXPECT_EQ(Byte(2, TheProgram().At("clock")), 0xC9);
  EXPECT_EQ(Byte(2, kRestless), 1);
  EXPECT_EQ(Byte(2, kLives), 0x99);
  EXPECT_EQ(Byte(2, kRoom), 2);
  EXPECT_EQ(ShownRoom(In(2)), 2);
  EXPECT_TRUE(In(2).screen_ready);

  // Room 3 ran in that frame before the move or after it (then it drew itself and waited for
  // the key to be let go); one frame later it is back in its play loop either way.
  Frame();
  EXPECT_EQ(game.active_room, 3);
  EXPECT_EQ(ShownRoom(In(3)), 3);
  EXPECT_TRUE(In(3).screen_ready);
  EXPECT_EQ(Byte(3, kClock), clock + 1);
  for (int i = 0; i < 3; ++i) Frame();
  EXPECT_EQ(Byte(3, kClock), clock + 4);
  EXPECT_EQ(Byte(3, kMoves), 1);  // one press, one room
  EXPECT_EQ(Byte(3, kWalks), 0);
  EXPECT_EQ(Byte(2, kClock), clock + 1);  // stopped by the patch, though room 2 keeps running
  EXPECT_EQ(Byte(2, kWalks), 4);
  EXPECT_EQ(ShownRoom(In(2)), 2);
  EXPECT_EQ(game.active_room, 3);
}

TEST_F(PlayTransfer, BackgroundHooksNeverMoveTheFocus) {
  BeginPlay();
  // Under the cheat the user left off, rooms 1 and 3 walk on through the room hook every frame
  // (asking for rooms 2 and 4), end their game on every fourth walk and begin it again through
  // the start hook. The focused room does none of it, and the map stays as it is.
  for (int frame = 1; frame <= 10; ++frame) {
    Frame();
    ASSERT_EQ(game.tiles.size(), 4u) << frame;
    ASSERT_EQ(game.active_room, kStartRoom) << frame;
  }
  EXPECT_EQ(Byte(kStartRoom, kWalks), 0);
  EXPECT_EQ(Byte(kStartRoom, kMoves), 0);
  EXPECT_EQ(Byte(kStartRoom, kGames), 1);
  EXPECT_EQ(Byte(kStartRoom, kRestless), 0);
  EXPECT_EQ(ShownRoom(In(kStartRoom)), kStartRoom);
  for (int32_t room : {1, 3}) {
    // Five frames a round: walks 1 to 4 (drawing after the first three), then the title.
    EXPECT_EQ(Byte(room, kWalks), 8) << room;
    EXPECT_EQ(Byte(room, kGames), 3) << room;
    EXPECT_EQ(Byte(room, kDraws), 9) << room;
    EXPECT_EQ(Byte(room, kRoom), room);
    EXPECT_EQ(ShownRoom(In(room)), room);
    EXPECT_TRUE(In(room).screen_ready) << room;
  }
  // Room 9 is off screen: after its first run it is left alone.
  EXPECT_EQ(Byte(9, kWalks), 0);
  EXPECT_EQ(Byte(9, kDraws), 1);
  EXPECT_EQ(ShownRoom(In(9)), 9);
  EXPECT_EQ(game.running_count, 3);
}

TEST_F(PlayTransfer, GameOverCollapsesKeepingTheLastRoom) {
  BeginPlay();
  Frame({kKeyN});
  Frame();  // room 3 is back in its play loop, however the move fell in its frame
  ASSERT_EQ(game.active_room, 3);
  Frame({kKeyQ});
  ASSERT_EQ(game.tiles.size(), 1u);
  EXPECT_EQ(game.active_room, 3);
  const Tile& tile = game.tiles[0];
  EXPECT_EQ(tile.map_room, (MapRoom{3, 0, 0, 256, 192, 0, 0}));
  EXPECT_TRUE(tile.active);
  EXPECT_EQ(ShownRoom(tile), 3);
  EXPECT_EQ(tile.memory[kMoves], 1);
  EXPECT_EQ(tile.memory[kRestless], 0);
  EXPECT_TRUE(game.view->panels.empty());

  // The single tile has the focus: the game, back at its title, can begin again.
  Frame();
  EXPECT_EQ(game.tiles.size(), 1u);
  Frame({kKeySpace});
  ASSERT_EQ(game.tiles.size(), 4u);
  EXPECT_EQ(game.active_room, kStartRoom);
  Frame();
  for (const Tile& t : game.tiles) EXPECT_EQ(ShownRoom(t), t.map_room.room);
}

}  // namespace
