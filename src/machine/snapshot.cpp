// SNA snapshots and ROM images into memory images and registers.
#include "machine/snapshot.h"

#include <algorithm>
#include <stdexcept>

namespace {

uint16_t Word(std::span<const uint8_t> bytes, size_t offset) {
  return static_cast<uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

void CopyPage(std::span<const uint8_t> sna, size_t offset, std::vector<uint8_t>& image, size_t bank) {
  std::copy_n(sna.begin() + static_cast<std::ptrdiff_t>(offset), kPageSize,
              image.begin() + static_cast<std::ptrdiff_t>(bank * kPageSize));
}

}  // namespace

void ReadSnaHeader(std::span<const uint8_t> header, Z80Cpu& cpu) {
  cpu.i = header[0];
  cpu.hl_alt = Word(header, 1);
  cpu.de_alt = Word(header, 3);
  cpu.bc_alt = Word(header, 5);
  cpu.af_alt = Word(header, 7);
  cpu.hl = Word(header, 9);
  cpu.de = Word(header, 11);
  cpu.bc = Word(header, 13);
  cpu.iy = Word(header, 15);
  cpu.ix = Word(header, 17);
  cpu.iff1 = cpu.iff2 = (header[19] >> 2) & 1;
  cpu.r = header[20];
  cpu.r_bit7 = header[20];
  cpu.af = Word(header, 21);
  cpu.sp = Word(header, 23);
  cpu.im = header[25] & 3;
  // header[26], the border colour, has no use: the map shows no border.
  cpu.pending = 0;
  cpu.int_line = 0;
  cpu.halt_line = 0;
}

void Load48KSnapshot(std::span<const uint8_t> rom, std::span<const uint8_t> sna, const std::string& name,
                     std::vector<uint8_t>& image, Z80Cpu& cpu) {
  image.assign(rom.begin(), rom.end());
  image.resize(kImage48Size, 0);
  if (sna.size() != kSna48Size) throw std::runtime_error(name + " is not a valid 48K SNA snapshot");
  std::copy(sna.begin() + kSnaHeaderSize, sna.end(), image.begin() + kPageSize);
  ReadSnaHeader(sna.first(kSnaHeaderSize), cpu);
  // The program counter is the word on top of the stack; SP may point into ROM or wrap.
  const uint16_t sp = cpu.sp;
  cpu.pc = static_cast<uint16_t>(image[sp] | (image[static_cast<uint16_t>(sp + 1)] << 8));
  cpu.sp = static_cast<uint16_t>(sp + 2);
}

void Check128Rom(std::span<const uint8_t> rom) {
  if (rom.size() != kRom128Size) throw std::runtime_error("128.rom must be exactly 32KB");
}

void Load128KSnapshot(std::span<const uint8_t> rom, std::span<const uint8_t> sna, const std::string& name,
                      std::vector<uint8_t>& image, Z80Cpu& cpu, uint8_t& paging) {
  image.assign(kImage128Size, 0);
  paging = 0;
  Check128Rom(rom);
  std::copy_n(rom.begin(), kPageSize, image.begin() + kBankTable[8] * kPageSize);
  std::copy_n(rom.begin() + kPageSize, kPageSize, image.begin() + kBankTable[9] * kPageSize);

  const std::runtime_error invalid(name + " is not a valid 128K SNA snapshot");
  if (sna.size() != kSna128Size && sna.size() != kSna128LargeSize) throw invalid;
  const uint8_t port_7ffd = sna[49181];
  const uint8_t paged = port_7ffd & 7;
  // The short form holds five further pages, enough only when the page at 0xC000 is neither 5
  // nor 2; loading it anyway would leave a page the game expects silently empty.
  if (sna.size() == kSna128Size && (paged == 5 || paged == 2)) throw invalid;

  ReadSnaHeader(sna.first(kSnaHeaderSize), cpu);
  cpu.pc = Word(sna, 49179);
  paging = port_7ffd;

  CopyPage(sna, kSnaHeaderSize, image, kBankTable[5]);
  CopyPage(sna, kSnaHeaderSize + kPageSize, image, kBankTable[2]);
  CopyPage(sna, kSnaHeaderSize + 2 * kPageSize, image, kBankTable[paged]);
  size_t offset = 49183;
  for (uint8_t page = 0; page < 8; ++page) {
    if (page == 5 || page == 2 || page == paged) continue;
    CopyPage(sna, offset, image, kBankTable[page]);
    offset += kPageSize;
  }
}
