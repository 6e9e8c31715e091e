// Spectrum48: loading, memory and ports of the 48K machine.
#include "machine/spectrum_48.h"

#include "app/data_files.h"
#include "machine/io_ports.h"
#include "machine/snapshot.h"
#include "machine/sound.h"
#include "machine/spectrum_files.h"
#include "machine/tape_files.h"

Spectrum48::Spectrum48(std::string title, std::string snapshot_name)
    : SpectrumGame(title, snapshot_name.empty() ? TitleSnapshotName(title) : std::move(snapshot_name)) {}

std::vector<uint8_t>& Spectrum48::LoadSnapshot(const std::string& snapshot_name) {
  // Only the ROM area of 48.rom is used, and no snapshot is larger than kMaxSnapshotFileSize:
  // neither file is read further than that, however large it is.
  const std::vector<uint8_t> rom = ReadFile(FindDataFile("48.rom"), kPageSize);
  const SnapshotFileBytes file = ReadSnapshotFileBytes(snapshot_name);
  LoadSnapshotImage(SnapshotMachine::k48K, rom, file.bytes, file.name, memory_template, cpu_template, paging_byte);
  return memory_template;
}

uint8_t Spectrum48::ReadMemory(Tile& tile, uint16_t address) { return tile.memory[address]; }

void Spectrum48::WriteMemory(Tile& tile, uint16_t address, uint8_t value) {
  if (address >= 0x4000) tile.memory[address] = value;
}

void Spectrum48::MapTilePages(Tile& tile) {
  SpectrumGame::MapTilePages(tile);
  if (tile.memory.size() < 0x10000) return;  // not a loaded machine: every access through the calls
  for (size_t page = 0; page < 4; ++page) {
    uint8_t* base = tile.memory.data() + page * kPageSize;
    tile.cpu.read_pages[page] = base;
    tile.cpu.write_pages[page] = page == 0 ? nullptr : base;  // the ROM guard stays in WriteMemory
  }
}

uint8_t Spectrum48::ReadPort(Tile& tile, uint16_t port) {
  return ReadKeyboardPort(port, keyboard_rows, joystick_bits, tile.map_room.room == active_room);
}

// Only the focused room is heard; border and MIC bits have nothing to drive.
void Spectrum48::WritePort(Tile& tile, uint16_t port, uint8_t value) {
  if (tile.map_room.room != active_room || !IsBeeperPort(port)) return;
  SetBeeperLevel(tile.frame_cycles + tile.cpu.cycles, BeeperLevel(value));
}
