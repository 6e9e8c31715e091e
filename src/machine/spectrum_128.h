// Spectrum128: the 128K ZX Spectrum under the 128K game modules. It builds the template machine
// from 128.rom (ROM 0 then ROM 1) and a 128K SNA snapshot, gives every tile banked memory paged
// through port 0x7FFD, and adds the AY-3-8912's ports. Keyboard, Kempston, beeper, the ROM write
// guard and the frame are as on the 48K machine.
//
// Memory image: ten 16K banks in the order ROM 0, RAM 5, RAM 2, RAM 0, ROM 1, RAM 1, 3, 4, 6, 7
// (kBankTable), so its first 64K is the address space with 0x7FFD = 0. The shadow screen (bit 3)
// and the paging lock (bit 5) are not modelled.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/spectrum_game.h"

class Spectrum128 : public SpectrumGame {
 public:
  // An empty snapshot name means the title's own file (TitleSnapshotName).
  Spectrum128(std::string title, std::string snapshot_name);

  bool HasAY() override;
  int32_t ClockHz() override;
  // Reads 128.rom and the snapshot (.sna, .z80 or .szx, or a loaded tape's kept state; games/<snapshot_name> or an absolute path) into the templates
  // and the paging byte; returns the memory template.
  std::vector<uint8_t>& LoadSnapshot(const std::string& snapshot_name) override;
  uint8_t ReadMemory(Tile& tile, uint16_t address) override;
  void WriteMemory(Tile& tile, uint16_t address, uint8_t value) override;
  uint8_t ReadPort(Tile& tile, uint16_t port) override;
  void WritePort(Tile& tile, uint16_t port, uint8_t value) override;
  // The snapshot's paging, as if its 0x7FFD byte had been written.
  void InitTilePaging(Tile& tile) override;
  // The banks of the page map, read directly; RAM written directly, the ROM through WriteMemory.
  void MapTilePages(Tile& tile) override;
};
