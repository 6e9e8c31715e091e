// How fast a tape loads through its pulses: emulated seconds per host second, against the tape's
// own length, for tapes that the ROM's byte loader never takes at once. The shipped game's tape
// with every block turned into a turbo block at the standard timings (the ROM's loader reads its
// edges), and, where snap2tzx is installed, the same game through snap2tzx's turbo loader. The
// product's path: DecodeTape (behind the library guard) and TapeLoader::Run until done.
// Run it on one core: taskset -c 0 build/release/bench/tape_bench
#include <libspectrum.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "machine/snapshot.h"
#include "machine/tape.h"
#include "machine/tape_loader.h"

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A TAP file's blocks as standard-timed turbo blocks of a TZX, written by libspectrum.
std::vector<uint8_t> TurboTzx(const std::vector<uint8_t>& tap) {
  libspectrum_init();
  libspectrum_tape* tape = libspectrum_tape_alloc();
  for (size_t at = 0; at + 2 <= tap.size();) {
    const size_t length = tap[at] | (tap[at + 1] << 8);
    at += 2;
    libspectrum_tape_block* block = libspectrum_tape_block_alloc(LIBSPECTRUM_TAPE_BLOCK_TURBO);
    libspectrum_tape_block_set_pilot_length(block, 2168);
    libspectrum_tape_block_set_sync1_length(block, 667);
    libspectrum_tape_block_set_sync2_length(block, 735);
    libspectrum_tape_block_set_bit0_length(block, 855);
    libspectrum_tape_block_set_bit1_length(block, 1710);
    libspectrum_tape_block_set_pilot_pulses(block, tap[at] == 0 ? 8063 : 3223);
    libspectrum_tape_block_set_bits_in_last_byte(block, 8);
    auto* data = static_cast<libspectrum_byte*>(libspectrum_malloc(length));
    std::memcpy(data, tap.data() + at, length);
    libspectrum_tape_block_set_data_length(block, length);
    libspectrum_tape_block_set_data(block, data);
    libspectrum_tape_block_set_pause(block, 1000);
    libspectrum_tape_append_block(tape, block);
    at += length;
  }
  libspectrum_byte* buffer = nullptr;
  size_t length = 0;
  libspectrum_tape_write(&buffer, &length, tape, LIBSPECTRUM_ID_TAPE_TZX);
  std::vector<uint8_t> out(buffer, buffer + length);
  libspectrum_free(buffer);
  libspectrum_tape_free(tape);
  return out;
}

std::vector<uint8_t> Snap2Tzx(const fs::path& sna) {
  if (std::string(MOSAICA_SNAP2TZX).empty()) return {};
  const fs::path out = fs::temp_directory_path() / ("mosaica-tape-bench-" + std::to_string(getpid()) + ".tzx");
  const std::string command =
      std::string("'") + MOSAICA_SNAP2TZX + "' -o '" + out.string() + "' '" + sna.string() + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return {};
  std::vector<uint8_t> bytes = ReadBytes(out);
  fs::remove(out);
  return bytes;
}

void Measure(const char* what, const std::vector<uint8_t>& file, const std::vector<uint8_t>& rom) {
  const auto start = std::chrono::steady_clock::now();
  TapeLoader loader(DecodeTape(file, "bench.tzx"), SnapshotMachine::k48K, rom, "bench.tzx");
  while (!loader.Run(50)) {
  }
  const double host = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double tape = static_cast<double>(loader.TapeLength()) / kTapeClockHz;
  const double emulated = static_cast<double>(loader.Elapsed()) / kTapeClockHz;
  std::printf(
      "%-34s tape %6.1f s, emulated %6.1f s, host %6.3f s: %7.0fx the tape's own length, %7.0f emulated s "
      "per host s (blocks taken at once: %d)\n",
      what, tape, emulated, host, tape / host, emulated / host, loader.TrappedBlocks());
}

}  // namespace

int main() {
  const std::vector<uint8_t> rom = ReadBytes(fs::path(MOSAICA_SPECTRUM_ROMS) / "48.rom");
  if (rom.size() != 0x4000) {
    std::printf("no Sinclair 48K ROM in %s (scripts/setup fetches it)\n", MOSAICA_SPECTRUM_ROMS);
    return 1;
  }
  const fs::path tap = MOSAICA_BINARY_DIR "/games/crystal-caverns/Crystal Caverns.tap";
  const fs::path sna = MOSAICA_BINARY_DIR "/data/games/Crystal Caverns.sna";
  for (int round = 0; round < 3; ++round) {
    Measure("Crystal Caverns, ROM loader", TurboTzx(ReadBytes(tap)), rom);
    const std::vector<uint8_t> turbo = Snap2Tzx(sna);
    if (!turbo.empty()) Measure("Crystal Caverns, snap2tzx's loader", turbo, rom);
  }
  return 0;
}
