// TileState: capturing a tile's state and restoring it into another tile, copying into the buffers
// that are already there, and leaving a restored 128K tile paged into its own memory.
#include "framework/tile.h"

#include <gtest/gtest.h>

#include "framework/spectrum_game.h"
#include "machine/io_ports.h"
#include "machine/z80_registers.h"
#include "support/code_game.h"

namespace {

// A 128K game whose RAM page n is filled with 0xA0 + n, running at 0x8000 (RAM 2, never paged
// away): LD A,(0xC000); INC A; LD (0xC001),A.
CodeGame128 PagedGame() {
  SnapshotBuilder b;
  for (size_t page = 0; page < 8; ++page) b.pages[page].assign(0x4000, static_cast<uint8_t>(0xA0 + page));
  b.Place(0x8000, {0x3A, 0x00, 0xC0, 0x3C, 0x32, 0x01, 0xC0});
  b.pc = 0x8000;
  return CodeGame128(std::vector<uint8_t>(0x8000, 0), b);
}

// Two rooms' tiles, both as the snapshot left them.
void BuildTwoRooms(CodeGame128& game) {
  game.Start(false);
  game.BuildTiles({{1, 0, 0, 256, 192, 0, 0}, {2, 256, 0, 256, 192, 0, 0}});
}

// Executes one instruction of the tile's processor, as a machine frame would.
void Step(Tile& tile) {
  tile.cpu.context = &tile;
  z80::Run(tile.cpu, 1);
}

// The processor record a restore leaves behind was captured pointing into another tile's pages:
// the restored tile must read and write its own memory, banked as the state says.
TEST(TileState, ARestored128KTileRunsInItsOwnMemoryWithTheRestoredPaging) {
  for (const bool moved : {false, true}) {
    SCOPED_TRACE(moved ? "moved" : "copied");
    CodeGame128 game = PagedGame();
    BuildTwoRooms(game);
    Tile& from = game.tiles[0];
    Tile& to = game.tiles[1];
    game.WritePort(from, 0x7FFD, 0x04);  // RAM 4 at 0xC000
    TileState state;
    state.Capture(from);
    game.WriteMemory(from, 0xC000, 0x55);  // the source plays on after the capture

    if (moved) {
      std::move(state).Restore(to);
    } else {
      state.Restore(to);
    }
    EXPECT_EQ(to.port_7ffd, 0x04);
    EXPECT_EQ(to.page_map, PageMapFor7ffd(0x04));
    EXPECT_EQ(game.ReadMemory(to, 0xC000), 0xA4);
    for (int i = 0; i < 3; ++i) Step(to);
    EXPECT_EQ(z80::A(to.cpu), 0xA5);
    EXPECT_EQ(game.ReadMemory(to, 0xC001), 0xA5);
    EXPECT_EQ(game.ReadMemory(from, 0xC001), 0xA4);
    // A copied state keeps its own bytes.
    if (!moved) {
      EXPECT_EQ(state.memory[size_t{state.page_map[3]} * 0x4000 + 1], 0xA4);
    }
  }
}

// A module saves a room's state on every visit and restores it into tiles of the same size: the
// bytes go into the buffers that are already there.
TEST(TileState, CopiesGoIntoTheBuffersAlreadyThere) {
  CodeGame128 game = PagedGame();
  BuildTwoRooms(game);
  Tile& from = game.tiles[0];
  Tile& to = game.tiles[1];
  TileState state;
  state.Capture(from);
  const uint8_t* saved_buffer = state.memory.data();
  const uint8_t* tile_buffer = to.memory.data();
  from.memory[0x9000] = 0x77;
  from.cpu.pc = 0x1234;
  state.Capture(from);
  EXPECT_EQ(state.memory.data(), saved_buffer);
  EXPECT_EQ(state.memory, from.memory);
  EXPECT_EQ(state.cpu.pc, 0x1234);
  state.Restore(to);
  EXPECT_EQ(to.memory.data(), tile_buffer);
  EXPECT_EQ(to.memory, from.memory);
  from.memory[0x9001] = 0x66;
  TileState::Copy(from, to);
  EXPECT_EQ(to.memory.data(), tile_buffer);
  EXPECT_EQ(to.memory, from.memory);
}

}  // namespace
