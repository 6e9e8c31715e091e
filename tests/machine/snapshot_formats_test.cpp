// .z80 and .szx snapshots: the files come from snapconv (Debian's fuse-emulator-utils), converted
// from .sna files that the snapshot builder makes, and must give the machine exactly what the .sna
// gives. Damaged files of every kind are refused with a message naming them (run under ASan too).
#include <gtest/gtest.h>
#include <libspectrum.h>

#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "machine/snapshot.h"
#include "support/error_of.h"
#include "support/guard_page.h"
#include "support/loaded_machine.h"
#include "support/packing.h"
#include "support/snapconv.h"
#include "support/snapshot_builder.h"

namespace {

using Loaded = LoadedMachine;

std::string LoadError(SnapshotMachine machine, const std::vector<uint8_t>& file, const std::string& name) {
  return ErrorOf<std::runtime_error>([&] { LoadOnPatternRom(machine, file, name); });
}

// Every register a snapshot can hold, with distinct values.
SnapshotBuilder Registers() {
  SnapshotBuilder b;
  b.af = 0x12C5;
  b.bc = 0x3456;
  b.de = 0x789A;
  b.hl = 0xBCDE;
  b.af_alt = 0x1357;
  b.bc_alt = 0x2468;
  b.de_alt = 0x9BDF;
  b.hl_alt = 0xACE1;
  b.ix = 0x5A5A;
  b.iy = 0xA5A5;
  b.i = 0x3F;
  b.r = 0xC3;  // bit 7 set: the .z80 header keeps it apart from the other seven
  b.im = 2;
  b.iff = true;
  b.sp = 0xFE40;
  b.pc = 0x8123;
  return b;
}

void FillRandom(SnapshotBuilder& b, uint32_t seed) {
  std::mt19937 random(seed);
  for (std::vector<uint8_t>& page : b.pages) {
    page.resize(0x4000);
    // Runs of one byte too, so that the compressed forms have something to compress.
    for (size_t a = 0; a < page.size(); ++a) page[a] = (a / 512) % 3 == 0 ? 0xED : static_cast<uint8_t>(random());
  }
}

struct MachineCase {
  const char* name;
  SnapshotMachine machine;
  uint8_t port_7ffd;
};

class SameMachine : public ::testing::TestWithParam<MachineCase> {};

// PC and SP between the formats: a 48K .sna keeps PC on the stack (the builder pushes it below SP
// and saves SP - 2); loading it pops PC and leaves SP as it was before the push. snapconv pops it
// the same way when it converts, so the .z80 and .szx hold that PC and SP as registers, and all
// three load to the same PC and SP. The two stack bytes stay in memory in all three. A 128K .sna
// holds PC in its tail and SP as it stands, as the other two do.
TEST_P(SameMachine, SnaZ80AndSzxLoadToTheSameMemoryAndRegisters) {
  if (!snapconv::Available()) GTEST_SKIP() << snapconv::kMissing;
  const MachineCase& c = GetParam();
  SnapshotBuilder b = Registers();
  FillRandom(b, 0xC0FFEE + c.port_7ffd);
  b.port_7ffd = c.port_7ffd;
  const bool is_48k = c.machine == SnapshotMachine::k48K;
  const std::vector<uint8_t> sna = is_48k ? b.Build48K() : b.Build128K();

  const Loaded from_sna = LoadOnPatternRom(c.machine, sna, "game.sna");
  EXPECT_EQ(from_sna.cpu.pc, 0x8123);
  EXPECT_EQ(from_sna.cpu.sp, 0xFE40);
  if (is_48k) {
    EXPECT_EQ(from_sna.image[0xFE3E], 0x23);  // the pushed PC, still below SP
    EXPECT_EQ(from_sna.image[0xFE3F], 0x81);
  }
  for (const char* extension : {".z80", ".szx"}) {
    SCOPED_TRACE(extension);
    const std::vector<uint8_t> converted = snapconv::Convert(sna, extension);
    ExpectSameMachine(LoadOnPatternRom(c.machine, converted, std::string("game") + extension), from_sna);
  }
}

INSTANTIATE_TEST_SUITE_P(Machines, SameMachine,
                         ::testing::Values(MachineCase{"Spectrum48K", SnapshotMachine::k48K, 0x00},
                                           MachineCase{"Rom1Page1AtTheTop", SnapshotMachine::k128K, 0x11},
                                           MachineCase{"Page5AtTheTopLongForm", SnapshotMachine::k128K, 0x05},
                                           MachineCase{"Page7ShadowScreenBit", SnapshotMachine::k128K, 0x0F}),
                         [](const auto& info) { return std::string(info.param.name); });

// A snapshot that libspectrum writes itself, of a machine and with interrupt flip-flops snapconv
// cannot give (the builder's .sna holds one flag for both).
std::vector<uint8_t> LibrarySnapshot(libspectrum_machine machine, libspectrum_id_t format, bool iff1 = false,
                                     bool iff2 = false) {
  libspectrum_snap* snap = libspectrum_snap_alloc();
  libspectrum_snap_set_machine(snap, machine);
  libspectrum_snap_set_pc(snap, 0x8000);
  libspectrum_snap_set_sp(snap, 0xFF00);
  libspectrum_snap_set_iff1(snap, iff1);
  libspectrum_snap_set_iff2(snap, iff2);
  for (int page = 0; page < 8; ++page)
    libspectrum_snap_set_pages(snap, page, libspectrum_new0(libspectrum_byte, 0x4000));
  libspectrum_byte* buffer = nullptr;
  size_t length = 0;
  int flags = 0;
  EXPECT_EQ(libspectrum_snap_write(&buffer, &length, &flags, snap, format, nullptr, 0), LIBSPECTRUM_ERROR_NONE);
  std::vector<uint8_t> bytes(buffer, buffer + length);
  libspectrum_free(buffer);
  libspectrum_snap_free(snap);
  return bytes;
}

// A .z80 for a machine Mosaica has no module for.
std::vector<uint8_t> LibraryZ80(libspectrum_machine machine) {
  return LibrarySnapshot(machine, LIBSPECTRUM_ID_SNAPSHOT_Z80);
}

// A game saved just after EI, or inside an NMI handler, has IFF1 and IFF2 apart: it starts with
// each as it was saved.
TEST(SnapshotFormats, TheTwoInterruptFlipFlopsStartAsSaved) {
  struct Case {
    SnapshotMachine machine;
    libspectrum_machine library_machine;
    libspectrum_id_t format;
    const char* name;
  };
  const Case cases[] = {
      {SnapshotMachine::k48K, LIBSPECTRUM_MACHINE_48, LIBSPECTRUM_ID_SNAPSHOT_Z80, "game.z80"},
      {SnapshotMachine::k48K, LIBSPECTRUM_MACHINE_48, LIBSPECTRUM_ID_SNAPSHOT_SZX, "game.szx"},
      {SnapshotMachine::k128K, LIBSPECTRUM_MACHINE_128, LIBSPECTRUM_ID_SNAPSHOT_Z80, "game.z80"},
      {SnapshotMachine::k128K, LIBSPECTRUM_MACHINE_128, LIBSPECTRUM_ID_SNAPSHOT_SZX, "game.szx"},
  };
  for (const Case& c : cases) {
    for (const auto& [iff1, iff2] : {std::pair{true, false}, std::pair{false, true}, std::pair{true, true}}) {
      SCOPED_TRACE(std::string(c.name) + (c.machine == SnapshotMachine::k48K ? " 48K" : " 128K") + " IFF1 " +
                   std::to_string(iff1) + " IFF2 " + std::to_string(iff2));
      const Loaded loaded =
          LoadOnPatternRom(c.machine, LibrarySnapshot(c.library_machine, c.format, iff1, iff2), c.name);
      EXPECT_EQ(loaded.cpu.iff1, iff1 ? 1 : 0);
      EXPECT_EQ(loaded.cpu.iff2, iff2 ? 1 : 0);
    }
  }
}

TEST(SnapshotFormats, AFileMadeOnAnotherMachineIsRefusedSayingWhatItHolds) {
  if (!snapconv::Available()) GTEST_SKIP() << snapconv::kMissing;
  SnapshotBuilder b;
  const std::vector<uint8_t> z80_48 = snapconv::Convert(b.Build48K(), ".z80");
  const std::vector<uint8_t> szx_128 = snapconv::Convert(b.Build128K(), ".szx");
  EXPECT_EQ(LoadError(SnapshotMachine::k48K, snapconv::Convert(b.Build128K(), ".z80"), "Sabre Wulf.z80"),
            "Sabre Wulf.z80 is a 128K snapshot; this game needs a 48K one");
  EXPECT_EQ(LoadError(SnapshotMachine::k48K, szx_128, "Sabre Wulf.szx"),
            "Sabre Wulf.szx is a 128K snapshot; this game needs a 48K one");
  EXPECT_EQ(LoadError(SnapshotMachine::k128K, z80_48, "Monty.z80"),
            "Monty.z80 is a 48K snapshot; this game needs a 128K one");
  EXPECT_EQ(LoadError(SnapshotMachine::k48K, LibraryZ80(LIBSPECTRUM_MACHINE_PLUS3), "Disk.Z80"),
            "Disk.Z80 is a +3 snapshot; this game needs a 48K one");
  EXPECT_EQ(LoadError(SnapshotMachine::k128K, LibraryZ80(LIBSPECTRUM_MACHINE_PLUS2A), "Disk.z80"),
            "Disk.z80 is a +2A snapshot; this game needs a 128K one");
  EXPECT_EQ(LoadError(SnapshotMachine::k128K, LibraryZ80(LIBSPECTRUM_MACHINE_PLUS2), "Plus2.z80"), "no error");
}

// Offset of the first memory block of a version 2/3 .z80: the 30-byte header, its extension length
// word and the extension.
size_t FirstBlock(const std::vector<uint8_t>& z80) { return 32 + size_t{z80[30]} + (size_t{z80[31]} << 8); }

TEST(SnapshotFormats, DamagedFilesAreRefusedWithAClearMessage) {
  if (!snapconv::Available()) GTEST_SKIP() << snapconv::kMissing;
  SnapshotBuilder b = Registers();
  FillRandom(b, 7);
  const std::vector<uint8_t> z80 = snapconv::Convert(b.Build48K(), ".z80");
  const std::vector<uint8_t> szx = snapconv::Convert(b.Build48K(), ".szx");
  const size_t block = FirstBlock(z80);
  ASSERT_LT(block + 3, z80.size());
  ASSERT_NE(z80[block] | (z80[block + 1] << 8), 0xFFFF) << "snapconv stored the first block uncompressed";

  std::mt19937 random(42);
  auto noise = [&](size_t size) {
    std::vector<uint8_t> bytes(size);
    for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
    return bytes;
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* name;
  };
  std::vector<Case> cases = {
      {"empty .z80", {}, "empty.z80"},
      {"empty .szx", {}, "empty.szx"},
      {"z80 cut in its header", {z80.begin(), z80.begin() + 20}, "cut.z80"},
      {"z80 cut in its header extension", {z80.begin(), z80.begin() + 40}, "cut.z80"},
      {"ten bytes of text as .z80", {'g', 'a', 'm', 'e', ':', 'Z', 'e', 'b', 'r', 'a'}, "text.z80"},
      {"z80 cut in its memory", {z80.begin(), z80.begin() + static_cast<std::ptrdiff_t>(z80.size() / 2)}, "cut.z80"},
      {"z80 without its last byte", {z80.begin(), z80.end() - 1}, "short.z80"},
      {"szx cut in its memory", {szx.begin(), szx.begin() + static_cast<std::ptrdiff_t>(szx.size() / 2)}, "cut.szx"},
      {"random bytes as .z80", noise(1000), "noise.z80"},
      {"random bytes as .szx", noise(49179), "noise.szx"},
      {"random bytes of a header's size as .Z80", noise(30), "noise.Z80"},
      // The start of a bzip2 stream, which the library once tried to unpack without end.
      {"bzip2 signature as .szx", {'B', 'Z', 'h'}, "packed.szx"},
      {"bzip2 stream header as .szx", {'B', 'Z', 'h', '9', '1', 'A', 'Y', '&', 'S', 'Y', 0, 0}, "packed.szx"},
  };
  // A compressed block that claims to be longer than the file holds, and one whose data expands
  // past its 16K page.
  std::vector<uint8_t> long_block = z80;
  long_block[block] = 0xFE;
  long_block[block + 1] = 0xFF;
  cases.push_back({"block longer than the file", long_block, "block.z80"});
  std::vector<uint8_t> zeros = z80;  // a block of literal zeros: far less than 16K
  std::fill_n(zeros.begin() + static_cast<std::ptrdiff_t>(block + 3), zeros[block] | (zeros[block + 1] << 8), 0);
  cases.push_back({"block that expands to too little", zeros, "zeros.z80"});
  std::vector<uint8_t> overrun = z80;
  const size_t length = overrun[block] | (overrun[block + 1] << 8);
  for (size_t i = 0; i + 4 <= length; i += 4) {
    overrun[block + 3 + i] = 0xED;
    overrun[block + 3 + i + 1] = 0xED;
    overrun[block + 3 + i + 2] = 0xFF;
    overrun[block + 3 + i + 3] = 0x55;
  }
  cases.push_back({"block that expands past its page", overrun, "overrun.z80"});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string format = std::string(c.name).find(".sz") != std::string::npos ? "SZX" : "Z80";
    const std::string prefix = std::string(c.name) + " is not a valid " + format + " snapshot: ";
    for (SnapshotMachine machine : {SnapshotMachine::k48K, SnapshotMachine::k128K}) {
      const std::string error = LoadError(machine, c.bytes, c.name);
      EXPECT_EQ(error.rfind(prefix, 0), 0u) << error;
      EXPECT_GT(error.size(), prefix.size()) << "no reason given";
    }
  }
  EXPECT_EQ(LoadError(SnapshotMachine::k48K, {}, "empty.z80"),
            "empty.z80 is not a valid Z80 snapshot: the file is empty");
  EXPECT_EQ(LoadError(SnapshotMachine::k128K, {'B', 'Z', 'h'}, "packed.szx"),
            "packed.szx is not a valid SZX snapshot: it does not start with ZXST");
  EXPECT_EQ(LoadError(SnapshotMachine::k48K, overrun, "overrun.z80"),
            "overrun.z80 is not a valid Z80 snapshot: block 1 does not expand to 16 KB");
  EXPECT_EQ(LoadError(SnapshotMachine::k48K, long_block, "block.z80"),
            "block.z80 is not a valid Z80 snapshot: block 1 is cut short");
}

TEST(SnapshotFormats, TheExtensionTellsTheFormat) {
  EXPECT_EQ(SnapshotFormatOf("a.sna"), SnapshotFormat::kSna);
  EXPECT_EQ(SnapshotFormatOf("a.SNA"), std::nullopt);  // as the engine folders always required
  EXPECT_EQ(SnapshotFormatOf("Sabre Wulf (1984)(Ultimate).z80"), SnapshotFormat::kZ80);
  EXPECT_EQ(SnapshotFormatOf("JETSET.Z80"), SnapshotFormat::kZ80);
  EXPECT_EQ(SnapshotFormatOf("a.szx"), SnapshotFormat::kSzx);
  EXPECT_EQ(SnapshotFormatOf("a.SZX"), SnapshotFormat::kSzx);
  EXPECT_EQ(SnapshotFormatOf("a.z80.bak"), std::nullopt);
  EXPECT_EQ(SnapshotFormatOf("z80"), std::nullopt);
  EXPECT_EQ(LoadError(SnapshotMachine::k48K, std::vector<uint8_t>(49179), "game.tap"),
            "game.tap is not a .sna, .z80 or .szx snapshot");
  // The .sna path keeps its own texts.
  EXPECT_EQ(LoadError(SnapshotMachine::k48K, std::vector<uint8_t>(100), "x.sna"),
            "x.sna is not a valid 48K SNA snapshot");
}

// Collections keep .z80 files packed; the program unpacks them itself (with caps) and the library
// sees only the file inside. An .szx inside a packed ".z80" is read as the SZX it is.
TEST(SnapshotFormats, PackedFilesLoadAsTheFileInside) {
  if (!snapconv::Available()) GTEST_SKIP() << snapconv::kMissing;
  SnapshotBuilder b = Registers();
  FillRandom(b, 99);
  const std::vector<uint8_t> sna = b.Build128K();
  const Loaded want = LoadOnPatternRom(SnapshotMachine::k128K, sna, "game.sna");
  const std::vector<uint8_t> z80 = snapconv::Convert(sna, ".z80");
  const std::vector<uint8_t> szx = snapconv::Convert(sna, ".szx");
  const struct {
    const char* what;
    std::vector<uint8_t> file;
  } cases[] = {
      {"gzip", packing::Gzip(z80)},
      {"bzip2", packing::Bzip2(z80)},
      {"zip", packing::Zip({{"readme.txt", {'h', 'i'}}, {"GAME.Z80", z80}})},
      {"gzip of an .szx", packing::Gzip(szx)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectSameMachine(LoadOnPatternRom(SnapshotMachine::k128K, c.file, "packed.z80"), want);
  }
  EXPECT_EQ(LoadError(SnapshotMachine::k128K, packing::Zip({{"readme.txt", {'h', 'i'}}}), "packed.z80"),
            "packed.z80 is not a valid Z80 snapshot: packed with zip, which holds no file of a kind Mosaica reads");
}

// A version 1 .z80 (48K, PC in the header, memory stored plainly) of what `from` holds, with the
// given flags byte.
std::vector<uint8_t> Version1(const Loaded& from, uint8_t flags) {
  const Z80Cpu& c = from.cpu;
  auto lo = [](uint16_t w) { return static_cast<uint8_t>(w); };
  auto hi = [](uint16_t w) { return static_cast<uint8_t>(w >> 8); };
  std::vector<uint8_t> file = {
      hi(c.af),     lo(c.af),     lo(c.bc),     hi(c.bc),     lo(c.hl),     hi(c.hl),
      lo(c.pc),     hi(c.pc),     lo(c.sp),     hi(c.sp),     c.i,          static_cast<uint8_t>(c.r & 0x7F),
      flags,        lo(c.de),     hi(c.de),     lo(c.bc_alt), hi(c.bc_alt), lo(c.de_alt),
      hi(c.de_alt), lo(c.hl_alt), hi(c.hl_alt), hi(c.af_alt), lo(c.af_alt), lo(c.iy),
      hi(c.iy),     lo(c.ix),     hi(c.ix),     c.iff1,       c.iff2,       c.im};
  file.resize(30 + 3 * kPageSize);
  std::copy(from.image.begin() + kPageSize, from.image.end(), file.begin() + 30);
  return file;
}

// A flags byte of 255 is to be read as 1 (R's bit 7 set, border 0, not compressed), as old
// emulators wrote it; libspectrum takes it for a compressed file and refuses it.
TEST(SnapshotFormats, AVersion1FileWithFlags255LoadsAsSnapconvConvertsIt) {
  if (!snapconv::Available()) GTEST_SKIP() << snapconv::kMissing;
  SnapshotBuilder b = Registers();  // R's bit 7 set, as the flags byte says
  FillRandom(b, 255);
  const Loaded machine = LoadOnPatternRom(SnapshotMachine::k48K, b.Build48K(), "game.sna");
  const std::vector<uint8_t> flags_255 = Version1(machine, 0xFF);
  // snapconv reads through libspectrum, so the oracle converts the file with the 1 written out.
  const Loaded want =
      LoadOnPatternRom(SnapshotMachine::k48K, snapconv::Convert(Version1(machine, 0x01), ".sna", ".z80"), "c.sna");
  ExpectSameMachine(want, machine);
  const GuardedBytes guarded(flags_255);
  for (std::span<const uint8_t> file : {std::span<const uint8_t>(flags_255), guarded.bytes()}) {
    ForgetDecodedSnapshots();  // the second reading reads the bytes again
    Loaded got;
    LoadSnapshotImage(SnapshotMachine::k48K, PatternRom(SnapshotMachine::k48K), file, "version1.z80", got.image,
                      got.cpu, got.paging);
    ExpectSameMachine(got, want);
  }
}

}  // namespace
