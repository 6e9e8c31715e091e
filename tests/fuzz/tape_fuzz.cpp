// The program's tape path: a file of any format decoded behind the library guard, its description
// through bytes and back unchanged, and the loader playing it for a while; and any description
// bytes, which are either refused or played safely. Byte 0: bits 0-1 pick the format (TAP, TZX,
// PZX, CSW), bit 2 takes the rest as description bytes instead of a file, bit 3 the 128K machine.
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "machine/tape.h"
#include "machine/tape_loader.h"

namespace {

constexpr const char* kNames[] = {"Fuzz.tap", "Fuzz.tzx", "Fuzz.pzx", "Fuzz.csw"};
constexpr std::string_view kTapeErrors[] = {"{} is not a valid {} tape: {}", "damaged tape description",
                                            "{} could not be read: {}"};

// A few seconds of loading on a ROM that only takes interrupts: whatever the description holds,
// the loader keeps to it.
void Play(TapeImage tape, bool is_128k) {
  const size_t blocks = tape.blocks.size();
  TapeLoader loader(std::move(tape), is_128k ? SnapshotMachine::k128K : SnapshotMachine::k48K,
                    fuzz::InterruptRom(is_128k ? kRom128Size : kPageSize), "Fuzz.tzx");
  loader.Run(150);
  FUZZ_CHECK(blocks == 0 || loader.CurrentBlock() < blocks);
  FUZZ_CHECK(loader.TapePosition() <= loader.TapeLength());
  FUZZ_CHECK(loader.Screen().size() == 6912);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::span<const uint8_t> input(data + 1, size - 1);
  const bool is_128k = data[0] & 8;
  try {
    if (data[0] & 4) {
      Play(TapeFromBytes(input), is_128k);
      return 0;
    }
    TapeImage tape = DecodeTape(input, kNames[data[0] & 3]);
    FUZZ_CHECK(!tape.pulses.empty() && !tape.segments.empty());
    const std::vector<uint8_t> bytes = TapeToBytes(tape);
    FUZZ_CHECK(TapeToBytes(TapeFromBytes(bytes)) == bytes);
    Play(std::move(tape), is_128k);
  } catch (const std::runtime_error& e) {
    fuzz::ExpectKnownError(e, {kTapeErrors});
  }
  return 0;
}
