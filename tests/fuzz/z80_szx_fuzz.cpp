// .z80 and .szx snapshots (read through libspectrum): from bytes into either machine, and as a
// file found through the data folders. Byte 0 picks the format (bit 0: .szx) and the machine
// (bit 1: 128K); the rest is the file.
#include <algorithm>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "fuzz/snapshot_game.h"
#include "machine/snapshot.h"

namespace {

const std::vector<uint8_t>& Rom(bool is_128k) { return fuzz::TargetRom(is_128k); }

constexpr std::string_view kFormatErrors[] = {
    "{} is not a valid Z80 snapshot: {}", "{} is not a valid SZX snapshot: {}",
    "{} is a {} snapshot; this game needs a 48K one", "{} is a {} snapshot; this game needs a 128K one"};

// A loaded image: the machine's size, its own ROM in place, no paging on a 48K machine.
void CheckImage(bool is_128k, const std::vector<uint8_t>& image, const Z80Cpu& cpu, uint8_t paging) {
  const std::vector<uint8_t>& rom = Rom(is_128k);
  if (is_128k) {
    FUZZ_CHECK(image.size() == kImage128Size);
    FUZZ_CHECK(std::equal(rom.begin(), rom.begin() + kPageSize, image.begin() + kBankTable[8] * kPageSize));
    FUZZ_CHECK(std::equal(rom.begin() + kPageSize, rom.end(), image.begin() + kBankTable[9] * kPageSize));
  } else {
    FUZZ_CHECK(image.size() == kImage48Size);
    FUZZ_CHECK(std::equal(rom.begin(), rom.end(), image.begin()));
    FUZZ_CHECK(paging == 0);
  }
  FUZZ_CHECK(cpu.im <= 3 && cpu.iff1 <= 1 && cpu.iff2 <= 1);
  FUZZ_CHECK(cpu.pending == 0 && cpu.int_line == 0 && cpu.halt_line == 0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::WriteDataFile("48.rom", Rom(false));
  fuzz::WriteDataFile("128.rom", Rom(true));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool szx = data[0] & 1;
  const bool is_128k = data[0] & 2;
  const std::span<const uint8_t> file(data + 1, size - 1);
  const std::string name = szx ? "Fuzz.szx" : "Fuzz.z80";
  const SnapshotMachine machine = is_128k ? SnapshotMachine::k128K : SnapshotMachine::k48K;
  std::vector<uint8_t> image;
  Z80Cpu cpu{};
  uint8_t paging = 0;
  try {
    LoadSnapshotImage(machine, Rom(is_128k), file, name, image, cpu, paging);
    CheckImage(is_128k, image, cpu, paging);
  } catch (const std::runtime_error& e) {
    fuzz::ExpectKnownError(e, {kFormatErrors});
  }
  // The same file through the data folders.
  fuzz::WriteDataFile("games/" + name, file);
  static fuzz::SnapshotOnly<Spectrum48> z80_48("Fuzz.z80"), szx_48("Fuzz.szx");
  static fuzz::SnapshotOnly<Spectrum128> z80_128("Fuzz.z80"), szx_128("Fuzz.szx");
  try {
    if (is_128k) {
      fuzz::SnapshotOnly<Spectrum128>& game = szx ? szx_128 : z80_128;
      CheckImage(true, game.LoadSnapshot(name), game.cpu_template, game.paging_byte);
    } else {
      fuzz::SnapshotOnly<Spectrum48>& game = szx ? szx_48 : z80_48;
      CheckImage(false, game.LoadSnapshot(name), game.cpu_template, game.paging_byte);
    }
  } catch (const std::runtime_error& e) {
    fuzz::ExpectKnownError(e, {kFormatErrors});
  }
  return 0;
}
