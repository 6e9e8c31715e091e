// A machine state written as an .szx snapshot through libspectrum: for the states the program
// keeps of its own (a learned room's start, a loaded tape), read back with LoadSnapshotImage.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "machine/snapshot.h"
#include "machine/z80.h"

// The file's bytes for `machine` with the memory `image` (48K: the 64K address space; 128K: the
// ten banks of kBankTable), the processor record and the 0x7FFD byte (ignored for 48K). A halted
// processor is saved with PC on its HALT, as the format has it. Throws std::runtime_error
// ("cannot write the machine state as SZX") when the library fails.
std::vector<uint8_t> EncodeSzxSnapshot(SnapshotMachine machine, std::span<const uint8_t> image, const Z80Cpu& cpu,
                                       uint8_t paging);
