// Spectrum48: the 48K ZX Spectrum under every 48K game module. It builds the template machine
// from 48.rom and the game's 48K SNA snapshot, and is each tile's memory and I/O: the 64K address
// space with its ROM write guard, the keyboard and Kempston joystick, and the beeper.
//
// What it models: 3,500,000 T-states per second, 50 frames per second, one maskable interrupt
// per frame. What it does not: ULA timing (no contention, floating bus, border or tape input);
// the screen is read straight out of each tile's memory by the renderer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/spectrum_game.h"

class Spectrum48 : public SpectrumGame {
 public:
  // An empty snapshot name means the title's own file (TitleSnapshotName).
  Spectrum48(std::string title, std::string snapshot_name);

  // Reads 48.rom and the snapshot (.sna, .z80 or .szx, or a loaded tape's kept state; games/<snapshot_name> or an absolute path) into the templates;
  // returns the memory template.
  std::vector<uint8_t>& LoadSnapshot(const std::string& snapshot_name) override;
  uint8_t ReadMemory(Tile& tile, uint16_t address) override;
  void WriteMemory(Tile& tile, uint16_t address, uint8_t value) override;
  uint8_t ReadPort(Tile& tile, uint16_t port) override;
  void WritePort(Tile& tile, uint16_t port, uint8_t value) override;
  // All four quarters read directly; the three above the ROM written directly.
  void MapTilePages(Tile& tile) override;
};
