// Spectrum128: loading, banked memory, paging and the AY ports of the 128K machine.
#include "machine/spectrum_128.h"

#include "app/data_files.h"
#include "machine/io_ports.h"
#include "machine/snapshot.h"
#include "machine/sound.h"
#include "machine/spectrum_files.h"
#include "machine/tape_files.h"

namespace {

size_t MappedOffset(const Tile& tile, uint16_t address) {
  return size_t{tile.page_map[address >> 14]} * kPageSize + (address & 0x3FFF);
}

}  // namespace

Spectrum128::Spectrum128(std::string title, std::string snapshot_name)
    : SpectrumGame(title, snapshot_name.empty() ? TitleSnapshotName(title) : std::move(snapshot_name)) {}

bool Spectrum128::HasAY() { return true; }
int32_t Spectrum128::ClockHz() { return 3546900; }

std::vector<uint8_t>& Spectrum128::LoadSnapshot(const std::string& snapshot_name) {
  memory_template.assign(kImage128Size, 0);
  paging_byte = 0;
  // Neither file is read further than one byte past its largest valid size, however large it is.
  const std::vector<uint8_t> rom = ReadFile(FindDataFile("128.rom"), kRom128Size + 1);
  Check128Rom(rom);  // before the snapshot is even looked for
  const SnapshotFileBytes file = ReadSnapshotFileBytes(snapshot_name);
  LoadSnapshotImage(SnapshotMachine::k128K, rom, file.bytes, file.name, memory_template, cpu_template, paging_byte);
  return memory_template;
}

uint8_t Spectrum128::ReadMemory(Tile& tile, uint16_t address) { return tile.memory[MappedOffset(tile, address)]; }

void Spectrum128::WriteMemory(Tile& tile, uint16_t address, uint8_t value) {
  if (address >= 0x4000) tile.memory[MappedOffset(tile, address)] = value;
}

uint8_t Spectrum128::ReadPort(Tile& tile, uint16_t port) {
  const bool focused = tile.map_room.room == active_room;
  if (IsAyReadPort(port)) return focused ? ReadAyRegister(tile.frame_cycles + tile.cpu.cycles) : 0xFF;
  return ReadKeyboardPort(port, keyboard_rows, joystick_bits, focused);
}

// Paging acts on every tile; the AY and the beeper only on the focused one, the one heard.
void Spectrum128::WritePort(Tile& tile, uint16_t port, uint8_t value) {
  const PortWrite128 kind = DecodeWrite128(port);
  if (kind == PortWrite128::kPaging) {
    tile.port_7ffd = value;
    tile.page_map = PageMapFor7ffd(value);
    MapTilePages(tile);  // the very next access sees the new map
    return;
  }
  if (kind == PortWrite128::kIgnored || tile.map_room.room != active_room) return;
  const uint64_t time = tile.frame_cycles + tile.cpu.cycles;
  switch (kind) {
    case PortWrite128::kAySelect:
      SelectAyRegister(time, value);
      break;
    case PortWrite128::kAyData:
      WriteAyRegister(time, value);
      break;
    case PortWrite128::kBeeper:
      SetBeeperLevel(time, BeeperLevel(value));
      break;
    default:
      break;
  }
}

void Spectrum128::InitTilePaging(Tile& tile) {
  tile.port_7ffd = paging_byte;
  tile.page_map = PageMapFor7ffd(paging_byte);
}

void Spectrum128::MapTilePages(Tile& tile) {
  SpectrumGame::MapTilePages(tile);
  for (size_t page = 0; page < 4; ++page) {
    const size_t offset = size_t{tile.page_map[page]} * kPageSize;
    if (offset + kPageSize > tile.memory.size()) continue;  // a bank the memory lacks: the calls decide
    uint8_t* base = tile.memory.data() + offset;
    tile.cpu.read_pages[page] = base;
    tile.cpu.write_pages[page] = page == 0 ? nullptr : base;  // the ROMs stay read-only in WriteMemory
  }
}
