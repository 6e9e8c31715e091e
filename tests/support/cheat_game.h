// A busy 48K game with two cheats, for tests of the real App: the interrupt handler at 0x38
// re-enables interrupts; the main loop counts the first screen byte up forever. Header-only.
#pragma once

#include <vector>

#include "machine/screen.h"
#include "support/code_game.h"

constexpr uint16_t kCheatAddress = 0x9000;
constexpr uint16_t kCornerAttribute = CellAttributeAddress(0, 0);  // the top left character cell's colours

class CheatGame : public CodeGame48 {
 public:
  CheatGame() : CodeGame48(MakeRom({{0x0038, {0xFB, 0xED, 0x4D}}}), Program()) {}
  std::vector<Cheat>& GetCheats() override { return cheats; }
  std::vector<Cheat> cheats{{"Infinite lives", false, {{kCheatAddress, 0x99}}},
                            {"Green corner", false, {{kCornerAttribute, 0x20}}}};

 private:
  static SnapshotBuilder Program() {
    SnapshotBuilder snapshot;
    snapshot.Place(0x8000, {0x21, 0x00, 0x40, 0x34, 0x18, 0xFD});  // LD HL,4000h; INC (HL); JR -3
    snapshot.Place(kCheatAddress, {0x11});
    for (uint16_t a = kAttributeAddress; a < kScreenAddress + kScreenBytes; ++a)
      snapshot.At(a) = a < 0x5980 ? 0x38 : 0x50;  // white over bright red
    snapshot.im = 1;
    snapshot.iff = true;
    return snapshot;
  }
};
