// The display side of a stepped frame in a real GL window: only the rooms whose screens changed are
// copied and only the changed texture rows uploaded, yet the display buffer always holds every
// ready room's live screen and the texture (read back from the GL) always equals the buffer:
// rooms that stop running, a room made ready from elsewhere, a held picture running out off
// screen, maps rebuilt so that slots show other rooms, and masks.
#include "mapview/display_update.h"

#include <glad/gl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "machine/screen.h"
#include "mapview/map_fixture.h"
#include "support/code_game.h"
#include "support/gl_drivers.h"

namespace {

constexpr uint16_t kSpritePointer = 0x9000;

// Every frame XORs a 16-byte column into the top third of the screen, one byte further right
// each time, starting where each tile's pointer says.
SnapshotBuilder SpriteProgram() {
  SnapshotBuilder snapshot;
  snapshot.Place(0x8000, {0xFB, 0x76,                      // EI; loop: HALT
                          0x2A, 0x00, 0x90, 0x2C,          // LD HL,(9000h); INC L
                          0x22, 0x00, 0x90, 0x0E, 0x02,    // LD (9000h),HL; LD C,2
                          0x06, 0x08, 0xE5,                // column: LD B,8; PUSH HL
                          0x7E, 0x2F, 0x77, 0x24,          // row: LD A,(HL); CPL; LD (HL),A; INC H
                          0x10, 0xFA, 0xE1,                // DJNZ row; POP HL
                          0x7D, 0xC6, 0x20, 0x6F,          // LD A,L; ADD A,32; LD L,A
                          0x0D, 0x20, 0xEF, 0x18, 0xE3});  // DEC C; JR NZ,column; JR loop
  snapshot.Place(kSpritePointer, {0x00, 0x40});
  for (uint16_t a = kAttributeAddress; a < kScreenAddress + kScreenBytes; ++a) snapshot.At(a) = 0x38;
  snapshot.im = 1;
  snapshot.iff = true;
  return snapshot;
}

// Rooms side by side with a room's width between them.
std::vector<MapRoom> Row(int count, int first_room = 0) {
  std::vector<MapRoom> rooms;
  for (int i = 0; i < count; ++i) rooms.push_back({first_room + i, i * 512, 0, 256, 192, 0, 0});
  return rooms;
}

class DisplayUpdate : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static const bool pinned = PinGlDrivers();
    (void)pinned;
    if (SDL_getenv("DISPLAY")) window = new map_fixture::GlWindow(1920, 1080);
  }
  void SetUp() override {
    if (!window) GTEST_SKIP() << "no display (run under xvfb-run)";
    game = std::make_shared<CodeGame48>(MakeRom({{0x0038, {0xFB, 0xED, 0x4D}}}), SpriteProgram());
    view = std::make_shared<TileView>(window->window, window->context, 1.0f);
    game->view = view;
    view->game = game.get();
    game->AttachView();
    game->Start(false);
    view->CreateProgram();
    view->Resize();
  }
  void TearDown() override {
    if (!view) return;
    view->Release();
    view->game = nullptr;
  }
  // A new map; every tile's sprite starts somewhere else.
  void Build(const std::vector<MapRoom>& rooms) {
    game->BuildTiles(rooms);
    game->active_room = rooms.front().room;
    for (Tile& tile : game->tiles) tile.memory[kSpritePointer] = static_cast<uint8_t>(37 * tile.index);
  }
  // The camera centred on a map point at once; at zoom 4 the window spans 480 x 270 map pixels.
  void Look(int32_t map_x, int32_t map_y, float zoom = 4.0f) {
    view->SetZoom(zoom, TileView::kNoPivot, TileView::kNoPivot, true);
    view->CenterOn(map_x, map_y, true);
    view->ApplyCamera();
  }
  void Step(int frames = 1) {
    for (int i = 0; i < frames; ++i) {
      game->RunFrame();
      UpdateDisplay(*game, *view);
    }
  }
  const uint8_t* Slot(size_t index) const { return view->display_buffer.data() + index * kScreenBytes; }
  const uint8_t* Screen(size_t index) const { return game->tiles[index].memory.data() + kScreenAddress; }
  bool SlotShows(size_t index) const { return std::memcmp(Slot(index), Screen(index), kScreenBytes) == 0; }
  // Every ready tile without a held picture shows its live screen.
  ::testing::AssertionResult AllSlotsShowTheirRooms() const {
    for (size_t i = 0; i < game->tiles.size(); ++i) {
      const Tile& tile = game->tiles[i];
      if (tile.screen_ready && tile.screen_delay <= 0 && !SlotShows(i)) {
        return ::testing::AssertionFailure() << "slot " << i << " does not show room " << tile.map_room.room;
      }
    }
    return ::testing::AssertionSuccess();
  }
  static std::vector<uint8_t> ReadTexture(uint32_t texture, size_t size) {
    std::vector<uint8_t> texels(size);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RED_INTEGER, GL_UNSIGNED_BYTE, texels.data());
    return texels;
  }
  bool TexturesMatchBuffers() const {
    return ReadTexture(view->display_texture, view->display_buffer.size()) == view->display_buffer &&
           ReadTexture(view->mask_texture, view->mask_buffer.size()) == view->mask_buffer;
  }

  static map_fixture::GlWindow* window;
  std::shared_ptr<CodeGame48> game;
  std::shared_ptr<TileView> view;
};

map_fixture::GlWindow* DisplayUpdate::window = nullptr;

TEST_F(DisplayUpdate, RunningRoomsAndRoomsThatStopRunningAreShownAsTheyAre) {
  Build(Row(6));
  Look(5 * 256, 96, 0.5f);  // all six rooms in the window
  Step(3);
  ASSERT_TRUE(AllSlotsShowTheirRooms());
  EXPECT_TRUE(TexturesMatchBuffers());
  // The sprites move: what the slots show changes from frame to frame.
  std::vector<uint8_t> before(Slot(0), Slot(0) + 6 * kScreenBytes);
  Step();
  EXPECT_NE(std::vector<uint8_t>(Slot(0), Slot(0) + 6 * kScreenBytes), before);
  EXPECT_TRUE(AllSlotsShowTheirRooms());
  EXPECT_TRUE(TexturesMatchBuffers());

  // All but room 0 leave the window and stop running; room 1 is frozen too. They keep their
  // pictures.
  Look(128, 96);
  game->tiles[1].active = false;
  Step(3);
  EXPECT_TRUE(AllSlotsShowTheirRooms());
  EXPECT_TRUE(TexturesMatchBuffers());

  // A room off screen that another room's hook made ready with a new picture shows it.
  Tile& far = game->tiles[5];
  far.screen_ready = false;
  Step();
  std::memset(far.memory.data() + kScreenAddress, 0x55, kScreenBytes);
  far.screen_ready = true;
  Step();
  EXPECT_TRUE(SlotShows(5));
  EXPECT_TRUE(TexturesMatchBuffers());

  // Back in the window, they run again and their slots follow.
  game->tiles[1].active = true;
  Look(5 * 256, 96, 0.5f);
  Step(2);
  EXPECT_TRUE(AllSlotsShowTheirRooms());
  EXPECT_TRUE(TexturesMatchBuffers());
}

// The main thread may change the focused room's screen between its frame job and the display
// step (a cheat poked on resume, play moved into it): its slot is compared every frame, even when
// nothing else marks it changed.
TEST_F(DisplayUpdate, TheFocusedRoomsScreenIsComparedEveryFrame) {
  Build(Row(3));
  Look(5 * 256, 96, 0.5f);  // all three in the window, all running
  Step(3);
  ASSERT_TRUE(AllSlotsShowTheirRooms());
  for (int frame = 0; frame < 3; ++frame) {
    SCOPED_TRACE(frame);
    game->RunFrame();
    std::memset(game->tiles[0].memory.data() + kScreenAddress + frame, 0xA5 + frame, 2048);
    UpdateDisplay(*game, *view);
    EXPECT_TRUE(SlotShows(0));
    EXPECT_TRUE(TexturesMatchBuffers());
  }
  // Play moves to room 1 at once: its changes show from then on too.
  game->active_room = 1;
  game->RunFrame();
  std::memset(game->tiles[1].memory.data() + kScreenAddress, 0x3C, 2048);
  UpdateDisplay(*game, *view);
  EXPECT_TRUE(SlotShows(1));
  EXPECT_TRUE(TexturesMatchBuffers());
}

TEST_F(DisplayUpdate, AHeldPictureGivesWayToTheLiveScreenAlsoOffScreen) {
  Build(Row(3));
  Look(128, 96);  // room 0 in the window, the others off it
  Step(2);
  // Room 0 captures its picture for three frames and runs on meanwhile.
  std::vector<uint8_t> captured(Screen(0), Screen(0) + kScreenBytes);
  CaptureScreen(*view, game->tiles[0], 3);
  Step();
  EXPECT_EQ(std::vector<uint8_t>(Slot(0), Slot(0) + kScreenBytes), captured);
  EXPECT_FALSE(SlotShows(0));
  // Then play moves to room 2 and the camera with it: room 0 no longer runs while its picture is
  // still held. When the hold runs out, the slot shows room 0's live screen.
  game->active_room = 2;
  Look(2 * 512 + 128, 96);
  Step(4);
  EXPECT_LE(game->tiles[0].screen_delay, 0);
  EXPECT_TRUE(SlotShows(0));
  EXPECT_TRUE(AllSlotsShowTheirRooms());
  EXPECT_TRUE(TexturesMatchBuffers());
}

TEST_F(DisplayUpdate, SlotsShowTheNewRoomsAfterTheMapIsRebuilt) {
  Build(Row(40));
  Look(128, 96);
  Step(5);  // 33 rooms start a frame: after two, all of them have run once
  ASSERT_TRUE(AllSlotsShowTheirRooms());
  // Rebuilt as a deferred task would, at the end of a frame, with as many other rooms: the next
  // update shows the new tiles' screens in the old slots, before any of them has run.
  auto rebuild = [&](int count, int first_room) {
    Build(Row(count, first_room));
    for (Tile& tile : game->tiles) tile.memory[kScreenAddress + 7] = static_cast<uint8_t>(first_room + tile.index);
    UpdateDisplay(*game, *view);
  };
  rebuild(40, 100);
  EXPECT_TRUE(AllSlotsShowTheirRooms());
  EXPECT_TRUE(TexturesMatchBuffers());
  // Collapsed and expanded again.
  rebuild(3, 200);
  EXPECT_TRUE(AllSlotsShowTheirRooms());
  rebuild(40, 300);
  EXPECT_TRUE(AllSlotsShowTheirRooms());
  Step(3);
  EXPECT_TRUE(AllSlotsShowTheirRooms());
  EXPECT_TRUE(TexturesMatchBuffers());
}

TEST_F(DisplayUpdate, MasksThatAModuleAskedForAreBuiltAndUploaded) {
  Build(Row(4));
  Look(3 * 256, 96, 0.5f);
  Step(2);
  // Room 2 black above, white paper in its bottom third: the flood fill from the top corners
  // marks the black part as background, the white part not.
  std::memset(game->tiles[2].memory.data() + kAttributeAddress, 0x00, 512);
  game->tiles[2].mask_dirty = true;
  Step();
  EXPECT_FALSE(game->tiles[2].mask_dirty);
  const uint8_t* mask = view->mask_buffer.data() + 2 * kScreenBytes;
  EXPECT_EQ(mask[0], 0xFF);                                     // top left
  EXPECT_EQ(mask[6143], 0x00);                                  // bottom right
  EXPECT_EQ(view->mask_buffer[3 * kScreenBytes + 6143], 0xFF);  // room 3's mask was never built
  EXPECT_TRUE(TexturesMatchBuffers());
}

TEST_F(DisplayUpdate, RowsSentWhileTheFrameRunsLeaveTheTextureEqualToTheBuffer) {
  // 400 rooms in a 20 x 20 grid, all in the window: the calling thread sends the display rows of
  // finished frame jobs while the others still run, the display update the rest.
  std::vector<MapRoom> grid;
  for (int i = 0; i < 400; ++i) grid.push_back({i, (i % 20) * 256, (i / 20) * 192, 256, 192, 0, 0});
  Build(grid);
  Look(10 * 256, 10 * 192, 0.25f);
  ASSERT_TRUE(view->upload_settled_rows);
  size_t rows_sent = 0;
  const std::function<void(size_t, size_t)> send = view->upload_settled_rows;
  view->upload_settled_rows = [&](size_t first, size_t end) {
    EXPECT_LT(first, end);
    EXPECT_LE(end, view->display_rows_changed.size());
    rows_sent += end - first;
    send(first, end);
  };
  for (int frame = 0; frame < 6; ++frame) {
    Step();
    ASSERT_TRUE(AllSlotsShowTheirRooms()) << "frame " << frame;
    ASSERT_TRUE(TexturesMatchBuffers()) << "frame " << frame;
  }
  EXPECT_EQ(game->running_count, 400);
  EXPECT_GT(rows_sent, 0u);
  view->upload_settled_rows = send;
}

}  // namespace
