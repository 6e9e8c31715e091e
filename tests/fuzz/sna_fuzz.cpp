// 48K and 128K SNA snapshots: from bytes, and as files found through the data folders.
#include <algorithm>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "fuzz/snapshot_game.h"
#include "machine/snapshot.h"

namespace {

uint16_t Word(std::span<const uint8_t> bytes, size_t offset) {
  return static_cast<uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

const std::vector<uint8_t>& Rom48() { return fuzz::TargetRom(false); }
const std::vector<uint8_t>& Rom128() { return fuzz::TargetRom(true); }

// What a valid 48K load must give: the RAM as stored, PC popped from the stored stack.
void Check48(std::span<const uint8_t> sna, const std::vector<uint8_t>& image, const Z80Cpu& cpu) {
  FUZZ_CHECK(sna.size() == kSna48Size);
  FUZZ_CHECK(image.size() == kImage48Size);
  FUZZ_CHECK(std::equal(Rom48().begin(), Rom48().end(), image.begin()));
  FUZZ_CHECK(std::equal(sna.begin() + kSnaHeaderSize, sna.end(), image.begin() + kPageSize));
  const uint16_t sp = Word(sna, 23);
  FUZZ_CHECK(cpu.sp == static_cast<uint16_t>(sp + 2));
  FUZZ_CHECK(cpu.pc == (image[sp] | (image[static_cast<uint16_t>(sp + 1)] << 8)));
  FUZZ_CHECK(cpu.im == (sna[25] & 3));
}

// What a valid 128K load must give: every stored page in its bank, the paging byte, PC as stored.
void Check128(std::span<const uint8_t> sna, const std::vector<uint8_t>& image, const Z80Cpu& cpu, uint8_t paging) {
  FUZZ_CHECK(sna.size() == kSna128Size || sna.size() == kSna128LargeSize);
  FUZZ_CHECK(image.size() == kImage128Size);
  FUZZ_CHECK(paging == sna[49181]);
  FUZZ_CHECK(cpu.pc == Word(sna, 49179));
  const uint8_t paged = paging & 7;
  FUZZ_CHECK(sna.size() == kSna128LargeSize || (paged != 5 && paged != 2));
  auto page_is = [&](size_t page, size_t offset) {
    return std::equal(sna.begin() + static_cast<std::ptrdiff_t>(offset),
                      sna.begin() + static_cast<std::ptrdiff_t>(offset + kPageSize),
                      image.begin() + static_cast<std::ptrdiff_t>(kBankTable[page] * kPageSize));
  };
  // The three leading blocks go to pages 5, 2 and the paged one, in that order: a paged 5 or 2
  // ends up with the third block.
  FUZZ_CHECK(paged == 5 || page_is(5, kSnaHeaderSize));
  FUZZ_CHECK(paged == 2 || page_is(2, kSnaHeaderSize + kPageSize));
  FUZZ_CHECK(page_is(paged, kSnaHeaderSize + 2 * kPageSize));
  size_t offset = 49183;
  for (size_t page = 0; page < 8; ++page) {
    if (page == 5 || page == 2 || page == paged) continue;
    FUZZ_CHECK(page_is(page, offset));
    offset += kPageSize;
  }
  FUZZ_CHECK(std::equal(Rom128().begin(), Rom128().begin() + kPageSize, image.begin() + kBankTable[8] * kPageSize));
  FUZZ_CHECK(std::equal(Rom128().begin() + kPageSize, Rom128().end(), image.begin() + kBankTable[9] * kPageSize));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::WriteDataFile("48.rom", Rom48());
  fuzz::WriteDataFile("128.rom", Rom128());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> sna(data, size);
  {
    std::vector<uint8_t> image;
    Z80Cpu cpu{};
    try {
      Load48KSnapshot(Rom48(), sna, "Fuzz.sna", image, cpu);
      Check48(sna, image, cpu);
    } catch (const std::runtime_error& e) {
      FUZZ_CHECK(size != kSna48Size);
      fuzz::ExpectKnownError(e, {"Fuzz.sna is not a valid 48K SNA snapshot"});
    }
  }
  {
    std::vector<uint8_t> image;
    Z80Cpu cpu{};
    uint8_t paging = 0;
    try {
      Load128KSnapshot(Rom128(), sna, "Fuzz.sna", image, cpu, paging);
      Check128(sna, image, cpu, paging);
    } catch (const std::runtime_error& e) {
      fuzz::ExpectKnownError(e, {"Fuzz.sna is not a valid 128K SNA snapshot"});
    }
  }
  // The same bytes as a file in the data folder, loaded by both machines.
  fuzz::WriteDataFile("games/Fuzz.sna", sna);
  static fuzz::SnapshotOnly<Spectrum48> game48("Fuzz.sna");
  static fuzz::SnapshotOnly<Spectrum128> game128("Fuzz.sna");
  try {
    Check48(sna, game48.LoadSnapshot("Fuzz.sna"), game48.cpu_template);
  } catch (const std::runtime_error& e) {
    fuzz::ExpectKnownError(e, {"Fuzz.sna is not a valid 48K SNA snapshot"});
  }
  try {
    std::vector<uint8_t>& image = game128.LoadSnapshot("Fuzz.sna");
    Check128(sna, image, game128.cpu_template, game128.paging_byte);
  } catch (const std::runtime_error& e) {
    fuzz::ExpectKnownError(e, {"Fuzz.sna is not a valid 128K SNA snapshot"});
  }
  return 0;
}
