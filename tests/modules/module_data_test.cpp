// The modules' toolkit: hook tables installed with their handlers, and the paged reads the
// handlers share, on a real 128K machine whose stack lies in a paged RAM bank.
#include "modules/module_data.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "machine/spectrum_128.h"
#include "support/snapshot_builder.h"

namespace {

// A 128K game whose hooks are a member handler and a plain function.
class ToolkitGame : public Spectrum128 {
 public:
  ToolkitGame() : Spectrum128("Toolkit", "Toolkit.sna") {}
  void Load() override { LoadSnapshot(snapshot_name); }
  void PatchTile(Tile&) override {}
  std::vector<Panel> GetPanels() override { return {}; }

  void OnHook(Tile& tile) { hooked_pc.push_back(tile.cpu.pc); }
  std::vector<uint16_t> hooked_pc;
};

int function_calls = 0;
void CountCall(Tile&) { ++function_calls; }

// RAM 3 paged in at 0xC000 holds the stack: SP is 0xFF00, where RAM 3 has the return address
// 0x8123 and RAM 0 (the bank the flat image keeps at 0xC000) a different word.
SnapshotBuilder StackInBank3() {
  SnapshotBuilder b;
  b.port_7ffd = 3;
  b.sp = 0xFF00;
  b.pages[3][0x3F00] = 0x23;
  b.pages[3][0x3F01] = 0x81;
  b.pages[0][0x3F00] = 0x99;
  b.pages[0][0x3F01] = 0x99;
  b.Place(0x8000, {0x00, 0x7E, 0x00});  // NOP; LD A,(HL); NOP
  return b;
}

class ModuleToolkit : public ::testing::Test {
 protected:
  ModuleToolkit() : rom("128.rom", std::vector<uint8_t>(0x8000)), sna("games/Toolkit.sna", StackInBank3().Build128K()) {
    game.Load();
  }
  DataFile rom;
  DataFile sna;
  ToolkitGame game;
};

TEST_F(ModuleToolkit, ReturnFromRoutinePopsThroughThePaging) {
  Tile tile = game.CreateTile({0, 0, 0, 256, 192, 0, 0});
  EXPECT_EQ(ReadWord(game, tile, 0xFF00), 0x8123);
  ReturnFromRoutine(game, tile);
  EXPECT_EQ(tile.cpu.pc, 0x8123);
  EXPECT_EQ(tile.cpu.sp, 0xFF02);
  // Writes go to the paged bank too, and a write into the ROM is dropped as the machine drops it.
  WriteWord(game, tile, 0xFF00, 0x4567);
  EXPECT_EQ(ReadWord(game, tile, 0xFF00), 0x4567);
  EXPECT_EQ(tile.memory[0xFF00], 0x99);
  WriteWord(game, tile, 0x0010, 0x4567);
  EXPECT_EQ(ReadWord(game, tile, 0x0010), 0x0000);
}

TEST_F(ModuleToolkit, InstallHooksRunsEachRowsHandler) {
  std::vector<uint8_t>& memory = game.memory_template;
  const HookSpec hooks[] = {{0x8001, 0x7E, &ToolkitGame::OnHook}, {0x8002, 0x00, &CountCall}};
  function_calls = 0;
  InstallHooks(memory, hooks, &game);
  EXPECT_EQ(memory[0x8001], z80::kHookOpcode);
  EXPECT_EQ(memory[0x8002], z80::kHookOpcode);

  Tile tile = game.CreateTile({0, 0, 0, 256, 192, 0, 0});
  tile.cpu.pc = 0x8001;
  EXPECT_EQ(game.DispatchCodeHook(0x8001, tile), 0x7E);  // the displaced instruction runs next
  EXPECT_EQ(game.hooked_pc, std::vector<uint16_t>{0x8001});
  game.DispatchCodeHook(0x8002, tile);
  EXPECT_EQ(function_calls, 1);

  // A row whose opcode is not in memory, and a row with no handler, install nothing.
  const HookSpec wrong_opcode[] = {{0x8000, 0x01, &CountCall}};
  EXPECT_THROW(InstallHooks(memory, wrong_opcode, &game), std::runtime_error);
  EXPECT_EQ(memory[0x8000], 0x00);
  const HookSpec no_handler[] = {{0x8000, 0x00}};
  EXPECT_THROW(InstallHooks(memory, no_handler, &game), std::logic_error);
  EXPECT_EQ(memory[0x8000], 0x00);
}

}  // namespace
