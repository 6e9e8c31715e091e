// Snapshots and ROM images turned into machine memory images and processor registers, for the
// 48K machine (the 64K address space) and the 128K machine (ten 16K banks, see kBankTable).
// SNA files are read here; .z80 and .szx files through libspectrum, the library of Debian's Spectrum
// emulator. Bytes in, image and registers out: finding and reading the files is the caller's business.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "machine/z80.h"

inline constexpr size_t kSnaHeaderSize = 27;
inline constexpr size_t kSna48Size = 49179;
inline constexpr size_t kSna128Size = 131103;       // five pages after the PC and paging bytes
inline constexpr size_t kSna128LargeSize = 147487;  // six pages: page 5 or 2 was the one at 0xC000
inline constexpr size_t kPageSize = 0x4000;
inline constexpr size_t kImage48Size = 0x10000;
inline constexpr size_t kImage128Size = 10 * kPageSize;
inline constexpr size_t kRom128Size = 0x8000;
// No snapshot file is larger: an SNA file has fixed sizes well below it, and a .z80 or .szx file
// holds at most eight 16K pages and a few small blocks. Loaders read no further than one byte
// past it, so that a huge file is refused without being read whole.
inline constexpr size_t kMaxSnapshotFileSize = size_t{4} << 20;

// The image bank of RAM pages 0 to 7 (entries 0 to 7) and of ROM 0 and ROM 1 (entries 8 and 9).
// The first 64K of a 128K image is what the processor sees with 0x7FFD = 0.
inline constexpr std::array<uint8_t, 10> kBankTable = {3, 5, 2, 6, 7, 1, 8, 9, 0, 4};

// The registers of a 27-byte SNA header: SP as stored, interrupt mode AND 3, IFF2 into both
// flip-flops, R (and its bit 7); pending, int_line and halt_line cleared. PC is not touched.
void ReadSnaHeader(std::span<const uint8_t> header, Z80Cpu& cpu);

// A 48K machine from `rom` (cut or zero-filled to the 16K ROM area, any size accepted) and a
// 49,179-byte snapshot; the program counter is popped from the loaded stack. Throws
// std::runtime_error("<name> is not a valid 48K SNA snapshot") for any other size.
void Load48KSnapshot(std::span<const uint8_t> rom, std::span<const uint8_t> sna, const std::string& name,
                     std::vector<uint8_t>& image, Z80Cpu& cpu);

// Throws std::runtime_error("128.rom must be exactly 32KB") unless the ROM image is that size.
void Check128Rom(std::span<const uint8_t> rom);

// A 128K machine from a 32,768-byte `rom` (ROM 0 then ROM 1) and a 131,103- or 147,487-byte
// snapshot; `paging` receives its 0x7FFD byte. Throws as Check128Rom, or
// std::runtime_error("<name> is not a valid 128K SNA snapshot"); the short form is refused too when its
// 0x7FFD byte pages in RAM 5 or 2, since it then lacks one of the pages it must hold.
void Load128KSnapshot(std::span<const uint8_t> rom, std::span<const uint8_t> sna, const std::string& name,
                      std::vector<uint8_t>& image, Z80Cpu& cpu, uint8_t& paging);

// The machines a snapshot can be loaded into.
enum class SnapshotMachine : uint8_t { k48K, k128K };

// The snapshot formats, told by the file name's extension: ".sna" exactly (as the engine folders
// have always required), ".z80" and ".szx" in small letters or capitals.
enum class SnapshotFormat : uint8_t { kSna, kZ80, kSzx };
std::optional<SnapshotFormat> SnapshotFormatOf(const std::string& file_name);

// Any supported snapshot into the memory image, processor record and 0x7FFD byte of `machine`,
// its format told by `name` (used in the messages as given). SNA files go through
// Load48KSnapshot / Load128KSnapshot with their texts; a .z80 or .szx that cannot be read throws
// "<name> is not a valid Z80 snapshot: <why>" (or SZX), and one made on another machine
// "<name> is a 128K snapshot; this game needs a 48K one" (48K, 128K, +2A, +3, ...). The ROM
// is the machine's own; a snapshot's custom ROM is not used. A 48K machine's paging is 0.
void LoadSnapshotImage(SnapshotMachine machine, std::span<const uint8_t> rom, std::span<const uint8_t> file,
                       const std::string& name, std::vector<uint8_t>& image, Z80Cpu& cpu, uint8_t& paging);
// A .z80 or .szx file is decoded once (in a child process, after checks of its every length; see
// snapshot_checks.h) however many games and machines load it: the last few files' outcomes are
// kept by their bytes. This forgets them, for tests that read the same bytes twice on purpose.
void ForgetDecodedSnapshots();
