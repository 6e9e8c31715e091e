// The tape loader on real ROMs and real tapes: the shipped game's own tape through the Sinclair
// 48K ROM (its blocks taken at once by the ROM's byte loader), also packed with gzip, and through
// the free OpenSE ROM (LOAD spelt out, every block as pulses), the same game through snap2tzx's
// turbo loader (pulses only), synthetic tapes of standard and turbo blocks, a stop-the-tape
// block, a 128K tape through the menu's Tape Loader, BASIC programs that end on purpose; loads
// that end in BASIC with an error (snap2tzx's loader on OpenSE, a block cut short, a program's
// error), refused; and the errors of damaged, empty, oversized and unfinished tapes.
#include "machine/tape_loader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "crystal_caverns_symbols.h"
#include "machine/snapshot.h"
#include "machine/tape.h"
#include "support/error_of.h"
#include "support/packing.h"
#include "support/tape_builder.h"

namespace fs = std::filesystem;
namespace tb = tape_builder;

namespace {

std::vector<uint8_t> Rom(const std::string& which) {
  return which == "opense" ? tb::ReadBytes(MOSAICA_FREE_ROM) : tb::SinclairRom(which);
}

// The shipped game's memory as its snapshot holds it.
std::vector<uint8_t> GameMemory() {
  std::vector<uint8_t> image;
  Z80Cpu cpu{};
  Load48KSnapshot(std::vector<uint8_t>(0x4000, 0), tb::ShippedGameSnapshot(), "game.sna", image, cpu);
  return image;
}

// The game's data as assembled (font, pictures, rooms: nothing it writes) and its title screen.
bool GameInPlace(std::span<const uint8_t> image) {
  static const std::vector<uint8_t> game = GameMemory();
  const size_t data_end = 0xA000;  // the variables and tables the game fills in itself lie above
  return std::equal(game.begin() + crystal_caverns::kFont, game.begin() + data_end,
                    image.begin() + crystal_caverns::kFont);
}

// The marker program's work: the first 256 screen bytes set.
bool MarkerRan(std::span<const uint8_t> image) {
  return std::all_of(image.begin() + 0x4000, image.begin() + 0x4100, [](uint8_t b) { return b == 0xAA; });
}

struct LoadCase {
  const char* name;
  const char* rom;  // "48.rom" or "128.rom" from the Sinclair ROMs
  SnapshotMachine machine;
  std::function<std::vector<uint8_t>()> tape;
  std::string file_name;
  std::function<bool(std::span<const uint8_t>)> check;
  bool use_check_as_module;  // the check is the game's code-in-place test too
  int trapped;               // blocks the ROM took at once; -1: any
};

std::vector<tb::Block> MarkerGame(uint16_t address) {
  std::vector<tb::Block> blocks = tb::BasicLoader(static_cast<uint16_t>(address - 1), address);
  for (const tb::Block& b : tb::CodeBlocks(address, tb::MarkerProgram())) blocks.push_back(b);
  return blocks;
}

// The marker game with its code block one byte short of what its header says.
std::vector<tb::Block> CutMarkerGame() {
  std::vector<tb::Block> blocks = MarkerGame(0x8000);
  blocks.back().bytes.pop_back();
  return blocks;
}

// A loader that catches its own error: it points ERR_SP at the marker program after it, then
// reports "R Tape loading error" through RST 8; the ROM's error handler goes on into the program.
std::vector<tb::Block> CatchingGame(uint16_t address) {
  const uint16_t after = static_cast<uint16_t>(address + 10);
  std::vector<uint8_t> code = {
      0x21, static_cast<uint8_t>(after), static_cast<uint8_t>(after >> 8),  // LD HL,after
      0xE5,                                                                 // PUSH HL
      0xED, 0x73, 0x3D, 0x5C,                                               // LD (ERR_SP),SP
      0xCF, 0x1A,                                                           // RST 8: report R
  };
  for (uint8_t b : tb::MarkerProgram()) code.push_back(b);
  std::vector<tb::Block> blocks = tb::BasicLoader(static_cast<uint16_t>(address - 1), address);
  for (const tb::Block& b : tb::CodeBlocks(address, code)) blocks.push_back(b);
  return blocks;
}

// Line 10 of the BASIC program in memory, where PROG points.
bool ProgramInPlace(std::span<const uint8_t> image) {
  const size_t prog = image[0x5C53] | image[0x5C54] << 8;
  return image[prog] == 0x00 && image[prog + 1] == 10;
}

// BASIC programs of one line: PRINT "hi" (ends with 0 OK), STOP (9 STOP statement) and PRINT x
// (2 Variable not found).
constexpr uint8_t kPrint = 0xF5, kStop = 0xE2;
std::vector<uint8_t> PrintHi() { return tb::Tap(tb::BasicProgram({kPrint, '"', 'h', 'i', '"'})); }

const LoadCase kLoadCases[] = {
    {"ShippedTapeSinclair", "48.rom", SnapshotMachine::k48K, [] { return tb::ShippedGameTape(); }, "game.tap",
     GameInPlace, true, 6},
    {"ShippedTapeSinclairUntilQuiet", "48.rom", SnapshotMachine::k48K, [] { return tb::ShippedGameTape(); }, "game.tap",
     GameInPlace, false, 6},
    {"ShippedTapeOpenSE", "opense", SnapshotMachine::k48K, [] { return tb::ShippedGameTape(); }, "game.tap",
     GameInPlace, false, 0},
    // Packed with gzip under its tape name: unpacked by the guard, never by the library.
    {"GzippedTape", "48.rom", SnapshotMachine::k48K, [] { return packing::Gzip(tb::ShippedGameTape()); }, "game.tap",
     GameInPlace, true, 6},
    {"ShippedTapeSnap2tzx", "48.rom", SnapshotMachine::k48K, [] { return tb::Snap2Tzx(tb::ShippedGameSnapshot()); },
     "game.tzx", GameInPlace, false, -1},
    {"StandardBlocksTzx", "48.rom", SnapshotMachine::k48K, [] { return tb::Tzx(tb::Standard(MarkerGame(0x9000))); },
     "marker.tzx", MarkerRan, false, 4},
    {"TurboBlocksAsPulses", "48.rom", SnapshotMachine::k48K, [] { return tb::Tzx(tb::AsTurbo(MarkerGame(0xC000))); },
     "marker.tzx", MarkerRan, false, 0},
    {"StopTheTapeBetweenBlocks", "48.rom", SnapshotMachine::k48K,
     [] {
       std::vector<tb::TzxBlock> blocks = tb::Standard(MarkerGame(0x8000));
       blocks.insert(blocks.begin() + 2, tb::TzxBlock{tb::TzxBlock::kStop, {}});
       return tb::Tzx(blocks);
     },
     "marker.tzx", MarkerRan, false, 4},
    // As pulses only: the ROM reads the stopped tape, which starts again.
    {"StopTheTapeBetweenTurboBlocks", "48.rom", SnapshotMachine::k48K,
     [] {
       std::vector<tb::TzxBlock> blocks = tb::AsTurbo(MarkerGame(0x8000));
       blocks.insert(blocks.begin() + 2, tb::TzxBlock{tb::TzxBlock::kStop, {}});
       return tb::Tzx(blocks);
     },
     "marker.tzx", MarkerRan, false, 0},
    {"Tape128ThroughTapeLoader", "128.rom", SnapshotMachine::k128K,
     [] {
       std::vector<tb::TzxBlock> blocks = tb::Standard(MarkerGame(0x8000));
       blocks.insert(blocks.begin(), tb::TzxBlock{tb::TzxBlock::kHardware128, {}});
       return tb::Tzx(blocks);
     },
     "marker128.tzx", MarkerRan, false, 4},
    // A program that ends on purpose is loaded, on either ROM.
    {"BasicProgramEndsOk", "48.rom", SnapshotMachine::k48K, PrintHi, "hi.tap", ProgramInPlace, false, 2},
    {"BasicProgramEndsOkOpenSE", "opense", SnapshotMachine::k48K, PrintHi, "hi.tap", ProgramInPlace, false, 0},
    {"LoaderCatchesItsOwnError", "48.rom", SnapshotMachine::k48K, [] { return tb::Tap(CatchingGame(0x8000)); },
     "catch.tap", MarkerRan, false, 4},
    {"LoaderCatchesItsOwnErrorOpenSE", "opense", SnapshotMachine::k48K, [] { return tb::Tap(CatchingGame(0x8000)); },
     "catch.tap", MarkerRan, false, 0},
    {"BasicProgramStops", "48.rom", SnapshotMachine::k48K, [] { return tb::Tap(tb::BasicProgram({kStop})); },
     "stop.tap", ProgramInPlace, false, 2},
};

class TapeLoads : public testing::TestWithParam<LoadCase> {};

TEST_P(TapeLoads, AsTheMachineDid) {
  const LoadCase& c = GetParam();
  const std::vector<uint8_t> rom = Rom(c.rom);
  if (rom.empty()) GTEST_SKIP() << "no " << c.rom << " in " << MOSAICA_SPECTRUM_ROMS << " (scripts/setup fetches it)";
  if (c.file_name == "game.tzx" && !tb::Snap2TzxAvailable()) GTEST_SKIP() << "snap2tzx (fuse-emulator-utils) missing";
  TapeImage tape = DecodeTape(c.tape(), c.file_name);
  EXPECT_EQ(tape.for_128k, c.machine == SnapshotMachine::k128K);
  TapeLoader loader(std::move(tape), c.machine, rom, c.file_name);
  if (c.use_check_as_module) loader.code_in_place = c.check;
  while (!loader.Run(250)) {
  }
  EXPECT_TRUE(c.check(loader.Image()));
  if (c.trapped >= 0) {
    EXPECT_EQ(loader.TrappedBlocks(), c.trapped);
  }
  // Loading is done within a few emulated seconds of the tape's end.
  EXPECT_LT(loader.Elapsed(), loader.TapeLength() + 12 * kTapeClockHz);
  EXPECT_EQ(loader.TapePosition(), loader.TapeLength());
}

INSTANTIATE_TEST_SUITE_P(Tapes, TapeLoads, testing::ValuesIn(kLoadCases),
                         [](const testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.name); });

// Damaged tapes, each with its message naming the file.
struct BadTape {
  const char* name;
  std::string file_name;
  std::function<std::vector<uint8_t>()> bytes;
  std::string error;
};

std::vector<uint8_t> Truncated(std::vector<uint8_t> bytes, size_t keep) {
  bytes.resize(keep);
  return bytes;
}

std::vector<uint8_t> UnknownBlock() {
  std::vector<uint8_t> tzx = tb::Tzx(tb::Standard(MarkerGame(0x8000)));
  tzx[10] = 0x7E;  // the first block's id: no such block
  return tzx;
}

const BadTape kBadTapes[] = {
    {"Empty", "empty.tap", [] { return std::vector<uint8_t>(); },
     "empty.tap is not a valid TAP tape: the file is empty"},
    {"OverTheCap", "huge.tzx", [] { return std::vector<uint8_t>(kMaxTapeFileSize + 1, 0); },
     "huge.tzx is not a valid TZX tape: the file is larger than 16 MB"},
    {"TruncatedTap", "cut.tap", [] { return Truncated(tb::Tap(MarkerGame(0x8000)), 30); },
     "cut.tap is not a valid TAP tape: it is damaged or cut short"},
    {"TruncatedTzx", "cut.tzx", [] { return Truncated(tb::Tzx(tb::Standard(MarkerGame(0x8000))), 40); },
     "cut.tzx is not a valid TZX tape: it is damaged or cut short"},
    {"UnknownTzxBlock", "odd.tzx", UnknownBlock, "odd.tzx is not a valid TZX tape: it is damaged or cut short"},
    {"NotATzx", "text.tzx", [] { return std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o', '\n', 0, 0, 0, 0, 0}; },
     "text.tzx is not a valid TZX tape: it does not start with ZXTape!"},
    {"NotAPzx", "text.pzx", [] { return std::vector<uint8_t>(64, 'x'); },
     "text.pzx is not a valid PZX tape: it does not start with PZXT"},
    {"GzipBomb", "bomb.tzx", [] { return packing::ZerosBomb(64, true); },
     "bomb.tzx is not a valid TZX tape: packed with gzip, which unpacks to more than 16 MB"},
    {"NotACsw", "text.csw", [] { return std::vector<uint8_t>(64, 'x'); },
     "text.csw is not a valid CSW tape: it does not start with Compressed Square Wave"},
};

class BadTapes : public testing::TestWithParam<BadTape> {};

TEST_P(BadTapes, SayWhyNamingTheFile) {
  const BadTape& c = GetParam();
  const std::vector<uint8_t> bytes = c.bytes();
  const std::string error = ErrorOf<std::runtime_error>([&] { DecodeTape(bytes, c.file_name); });
  EXPECT_EQ(error, c.error);
}

INSTANTIATE_TEST_SUITE_P(Tapes, BadTapes, testing::ValuesIn(kBadTapes),
                         [](const testing::TestParamInfo<BadTape>& info) { return std::string(info.param.name); });

// Tapes that play out while the machine stops in BASIC with an error: refused, saying why.
struct FailedLoad {
  const char* name;
  const char* rom;
  std::function<std::vector<uint8_t>()> tape;
  std::string file_name;
  std::string error;
};

const FailedLoad kFailedLoads[] = {
    // snap2tzx's loader calls into the Sinclair ROM; on OpenSE BASIC it lands in the error handler.
    {"Snap2tzxOnOpenSE", "opense", [] { return tb::Snap2Tzx(tb::ShippedGameSnapshot()); }, "game.tzx",
     "game.tzx did not load on the free OpenSE ROM: its loader needs the Sinclair ROM (run scripts/get-roms)"},
    {"CutBlockTakenAtOnce", "48.rom", [] { return tb::Tap(CutMarkerGame()); }, "cut.tap",
     "cut.tap did not load: it stopped in BASIC with \"R Tape loading error\""},
    {"CutBlockAsPulses", "48.rom", [] { return tb::Tzx(tb::AsTurbo(CutMarkerGame())); }, "cut.tzx",
     "cut.tzx did not load: it stopped in BASIC with \"R Tape loading error\""},
    {"ProgramError", "48.rom", [] { return tb::Tap(tb::BasicProgram({kPrint, 'x'})); }, "error.tap",
     "error.tap did not load: it stopped in BASIC with \"2 Variable not found\""},
};

class FailedLoads : public testing::TestWithParam<FailedLoad> {};

TEST_P(FailedLoads, AreRefused) {
  const FailedLoad& c = GetParam();
  const std::vector<uint8_t> rom = Rom(c.rom);
  if (rom.empty()) GTEST_SKIP() << "no " << c.rom << " in " << MOSAICA_SPECTRUM_ROMS;
  if (c.file_name == "game.tzx" && !tb::Snap2TzxAvailable()) GTEST_SKIP() << "snap2tzx (fuse-emulator-utils) missing";
  TapeLoader loader(DecodeTape(c.tape(), c.file_name), SnapshotMachine::k48K, rom, c.file_name);
  EXPECT_EQ(ErrorOf<std::runtime_error>([&] {
              while (!loader.Run(250)) {
              }
            }),
            c.error);
  EXPECT_FALSE(loader.Done());
  // Refused when loading would have been done: the tape played out, two quiet seconds after.
  EXPECT_EQ(loader.TapePosition(), loader.TapeLength());
  EXPECT_LT(loader.Elapsed(), loader.TapeLength() + 12 * kTapeClockHz);
}

INSTANTIATE_TEST_SUITE_P(Tapes, FailedLoads, testing::ValuesIn(kFailedLoads),
                         [](const testing::TestParamInfo<FailedLoad>& info) { return std::string(info.param.name); });

// A header with no data after it: the ROM waits for a block that never comes.
TEST(TapeLoader, HeaderWithoutDataNeverFinishes) {
  const std::vector<uint8_t> rom = Rom("48.rom");
  if (rom.empty()) GTEST_SKIP() << "no Sinclair 48K ROM";
  const std::vector<tb::Block> blocks = MarkerGame(0x8000);
  TapeLoader loader(DecodeTape(tb::Tap({blocks[0]}), "header.tap"), SnapshotMachine::k48K, rom, "header.tap");
  EXPECT_EQ(ErrorOf<std::runtime_error>([&] {
              while (!loader.Run(500)) {
              }
            }),
            "header.tap did not finish loading");
}

// A tape that plays on for longer than anything loads: after 15 emulated minutes of it, the end.
TEST(TapeLoader, AnEndlessToneNeverFinishes) {
  const std::vector<uint8_t> rom = Rom("48.rom");
  if (rom.empty()) GTEST_SKIP() << "no Sinclair 48K ROM";
  tb::TzxBlock tone{tb::TzxBlock::kTone, {}};
  tone.pilot = 60000;         // T-states a pulse: far too slow for the ROM's pilot
  tone.pilot_pulses = 65535;  // about 19 minutes
  TapeLoader loader(DecodeTape(tb::Tzx({tone}), "tone.tzx"), SnapshotMachine::k48K, rom, "tone.tzx");
  EXPECT_EQ(ErrorOf<std::runtime_error>([&] {
              while (!loader.Run(500)) {
              }
            }),
            "tone.tzx did not finish loading");
  EXPECT_GE(loader.Elapsed(), uint64_t{15} * 60 * TapeLoader::kFramesPerSecond * 69888);  // 15 minutes of frames
}

// The description goes through bytes and back unchanged; damaged bytes are refused.
TEST(TapeImage, ThroughBytes) {
  const TapeImage tape = DecodeTape(tb::Tzx(tb::AsTurbo(MarkerGame(0x8000))), "t.tzx");
  const std::vector<uint8_t> bytes = TapeToBytes(tape);
  const TapeImage back = TapeFromBytes(bytes);
  EXPECT_EQ(TapeToBytes(back), bytes);
  EXPECT_EQ(back.pulses.size(), tape.pulses.size());
  EXPECT_EQ(back.Tstates(), tape.Tstates());
  for (size_t cut : {size_t{0}, size_t{7}, bytes.size() / 2, bytes.size() - 1}) {
    EXPECT_EQ(ErrorOf<std::runtime_error>([&] { TapeFromBytes(std::span(bytes).first(cut)); }),
              "damaged tape description");
  }
}

}  // namespace
