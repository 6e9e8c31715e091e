// Tapes as the program takes them: a tape not loaded yet is listed as such and loads only when
// asked; once loaded, its state is kept under the SHA-256 of the tape (as sha256sum, a tool no one
// here wrote, names it), the tape file itself untouched, and the game module claims that state as
// it claims a snapshot: the shipped game from its own tape (on the Sinclair ROM and on the free
// OpenSE one), and from snap2tzx's turbo-loader tape, starts with the same rooms and code as from
// its snapshot.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "browser/catalogue.h"
#include "crystal_caverns_symbols.h"
#include "framework/game.h"
#include "framework/spectrum_game.h"
#include "learn/learning_game.h"
#include "machine/tape_files.h"
#include "support/error_of.h"
#include "support/learn_games.h"
#include "support/snapshot_builder.h"
#include "support/tape_builder.h"
#include "support/test_env.h"

namespace fs = std::filesystem;

namespace {

const fs::path kGameSnapshot = MOSAICA_BINARY_DIR "/data/games/Crystal Caverns.sna";

std::vector<uint8_t> ReadWhole(const fs::path& path) { return tape_builder::ReadBytes(path.string()); }

// sha256sum's digest of a file.
std::string Sha256Sum(const fs::path& file) {
  const std::string command = "sha256sum '" + file.string() + "'";
  FILE* pipe = popen(command.c_str(), "r");
  char digest[65] = {};
  if (!pipe || std::fread(digest, 1, 64, pipe) != 64) ADD_FAILURE() << "sha256sum failed";
  if (pipe) pclose(pipe);
  return digest;
}

struct GameTape {
  const char* name;
  std::function<std::vector<uint8_t>()> bytes;
  const char* file_name;
  bool free_rom;  // the shipped OpenSE ROM instead of the Sinclair one
};

const GameTape kGameTapes[] = {
    {"OwnTape", [] { return tape_builder::ShippedGameTape(); }, "Caverns (own loader).tap", false},
    {"OwnTapeOnOpenSE", [] { return tape_builder::ShippedGameTape(); }, "Caverns (own loader).tap", true},
    {"Snap2tzxTape", [] { return tape_builder::Snap2Tzx(tape_builder::ShippedGameSnapshot()); }, "Caverns (turbo).tzx",
     false},
};

class ShippedGameFromTape : public testing::TestWithParam<GameTape> {};

TEST_P(ShippedGameFromTape, LoadsOnceIsClaimedAndMatchesTheSnapshot) {
  const std::vector<uint8_t> rom =
      GetParam().free_rom ? tape_builder::ReadBytes(MOSAICA_FREE_ROM) : tape_builder::SinclairRom("48.rom");
  if (rom.size() != 0x4000) GTEST_SKIP() << "no 48K ROM (the Sinclair ones are in " << MOSAICA_SPECTRUM_ROMS << ")";
  if (std::string(GetParam().name) == "Snap2tzxTape" && !tape_builder::Snap2TzxAvailable()) {
    GTEST_SKIP() << "snap2tzx (fuse-emulator-utils) missing";
  }
  DataFile sinclair("48.rom", rom);
  const std::vector<uint8_t> bytes = GetParam().bytes();
  DataFile tape(std::string("games/") + GetParam().file_name, bytes);

  // Not loaded: listed by its own name, to be loaded when chosen; nothing is written.
  const std::vector<GameEntry> before = GetGameEntries();
  const std::string title = fs::path(GetParam().file_name).stem().string();
  auto listed = std::find_if(before.begin(), before.end(), [&](const GameEntry& e) { return e.title == title; });
  ASSERT_NE(listed, before.end());
  EXPECT_EQ(listed->tape, tape.path());
  EXPECT_EQ(listed->error, "");
  const fs::path cache = test_env::UserDataFolder() / "cache" / (Sha256Sum(tape.path()) + ".szx");
  EXPECT_FALSE(fs::exists(cache));
  DroppedSnapshot dropped = ClaimDroppedSnapshot(tape.path());
  ASSERT_TRUE(dropped.entry);
  EXPECT_EQ(dropped.entry->tape, fs::absolute(tape.path()).lexically_normal());

  LoadTapeNow(tape.path(), GetParam().file_name, false, ModuleCodeInPlace(SnapshotMachine::k48K));
  EXPECT_TRUE(fs::exists(cache));
  EXPECT_EQ(ReadWhole(tape.path()), bytes) << "the tape is only read";
  const std::vector<uint8_t> kept = ReadWhole(cache);
  ASSERT_GE(kept.size(), 4u);
  EXPECT_EQ(std::string(kept.begin(), kept.begin() + 4), "ZXST");

  // Loaded: the shipped game's module claims it, dropped or in the games folder.
  dropped = ClaimDroppedSnapshot(tape.path());
  ASSERT_TRUE(dropped.entry) << dropped.reason;
  EXPECT_EQ(dropped.entry->title, "Crystal Caverns");
  EXPECT_TRUE(dropped.entry->tape.empty());
  std::shared_ptr<Game> from_tape = dropped.entry->factory();
  from_tape->Load();
  std::vector<GameEntry> after = GetGameEntries();
  auto relisted = std::find_if(after.begin(), after.end(), [&](const GameEntry& e) { return e.title == title; });
  ASSERT_NE(relisted, after.end());
  EXPECT_TRUE(relisted->tape.empty());
  EXPECT_EQ(relisted->factory()->title, "Crystal Caverns");

  // The same game: start room, rooms of the map, and the game's code and data as assembled.
  std::shared_ptr<Game> from_snapshot = ProgramCatalogueRows().fixed_games[0].make(kGameSnapshot.string());
  for (const FixedGameRow& row : ProgramCatalogueRows().fixed_games) {
    std::shared_ptr<Game> probe = row.make(kGameSnapshot.string());
    if (probe->title == "Crystal Caverns") from_snapshot = probe;
  }
  from_snapshot->Load();
  EXPECT_EQ(from_tape->GetStartRoom().room, from_snapshot->GetStartRoom().room);
  EXPECT_EQ(from_tape->GetLayout(), from_snapshot->GetLayout());
  const auto& tape_memory = dynamic_cast<SpectrumGame&>(*from_tape).memory_template;
  const auto& snapshot_memory = dynamic_cast<SpectrumGame&>(*from_snapshot).memory_template;
  EXPECT_TRUE(std::equal(snapshot_memory.begin() + crystal_caverns::kFont, snapshot_memory.begin() + 0xA000,
                         tape_memory.begin() + crystal_caverns::kFont));
  EXPECT_TRUE(std::equal(snapshot_memory.begin() + 0x6000, snapshot_memory.begin() + crystal_caverns::kCrystalTable,
                         tape_memory.begin() + 0x6000));
  fs::remove(cache);
}

INSTANTIATE_TEST_SUITE_P(Tapes, ShippedGameFromTape, testing::ValuesIn(kGameTapes),
                         [](const testing::TestParamInfo<GameTape>& info) { return std::string(info.param.name); });

// The engine folders take tapes as they take snapshots: listed by name, loaded when chosen, on
// the machine of the folder's engine.
TEST(TapeFiles, EngineFoldersListTheirTapes) {
  const std::vector<uint8_t> rom128 = tape_builder::SinclairRom("128.rom");
  if (rom128.size() != 0x8000) GTEST_SKIP() << "no Sinclair 128K ROM in " << MOSAICA_SPECTRUM_ROMS;
  DataFile sinclair("128.rom", rom128);  // without it, the 128K engine's entry says "missing 128.rom"
  DataFile tape48("games/JSW48/My Willy.tzx", tape_builder::ShippedGameTape());
  DataFile tape128("games/JSW128/Big Willy.tap", tape_builder::ShippedGameTape());
  std::vector<GameEntry> entries = GetGameEntries();
  for (const auto& [title, file, is_128k] :
       {std::tuple{"My Willy", tape48.path(), false}, std::tuple{"Big Willy", tape128.path(), true}}) {
    auto entry = std::find_if(entries.begin(), entries.end(), [&](const GameEntry& e) { return e.title == title; });
    ASSERT_NE(entry, entries.end()) << title;
    EXPECT_EQ(entry->error, "");
    EXPECT_EQ(fs::canonical(entry->tape), fs::canonical(file));
    EXPECT_EQ(NeedsSpectrum128(*entry->factory()), is_128k) << title;
  }
}

// A loaded tape no module claims is learned as it is played, among the other games, as a snapshot
// of it would be; before it is loaded it waits at the top, its game not known yet. snap2tzx's
// loader needs the Sinclair ROM, put into the per-user folder.
TEST(TapeFiles, ALoadedTapeOfAnUnknownGameIsLearned) {
  if (!tape_builder::Snap2TzxAvailable()) GTEST_SKIP() << "snap2tzx (fuse-emulator-utils) missing";
  const std::vector<uint8_t> rom = tape_builder::SinclairRom("48.rom");
  if (rom.size() != 0x4000) GTEST_SKIP() << "no Sinclair 48K ROM in " << MOSAICA_SPECTRUM_ROMS;
  DataFile sinclair("48.rom", rom);
  DataFile tape("games/Flip.tzx", tape_builder::Snap2Tzx(LearnGameSnapshot(LearnGame::kFlip).Build48K()));
  auto flip = [](std::vector<GameEntry>& entries) {
    auto entry = std::find_if(entries.begin(), entries.end(), [](const GameEntry& e) { return e.title == "Flip"; });
    EXPECT_NE(entry, entries.end());
    return entry;
  };
  std::vector<GameEntry> before = GetGameEntries();
  auto entry = flip(before);
  ASSERT_NE(entry, before.end());
  EXPECT_FALSE(entry->tape.empty());
  EXPECT_FALSE(entry->learned);
  EXPECT_EQ(entry->folder, fs::path());

  LoadTapeNow(tape.path(), "Flip.tzx", false, ModuleCodeInPlace(SnapshotMachine::k48K));
  std::vector<GameEntry> after = GetGameEntries();
  entry = flip(after);
  ASSERT_NE(entry, after.end());
  EXPECT_TRUE(entry->tape.empty());
  EXPECT_TRUE(entry->learned);
  EXPECT_EQ(entry->folder, fs::path(kOtherGamesFolder));
  std::shared_ptr<Game> game = entry->factory();
  EXPECT_EQ(game->title, "Flip");
  EXPECT_NE(dynamic_cast<LearningGame*>(game.get()), nullptr);
  game->Load();  // from the kept state
  fs::remove_all(test_env::UserDataFolder() / "cache");
}

// A tape needing a ROM the user lacks says where the Sinclair ROMs come from; nothing is written.
TEST(TapeFiles, MissingRomNamesGetRoms) {
  namespace tb = tape_builder;
  std::vector<tb::TzxBlock> blocks = tb::Standard(tb::BasicLoader(0x7FFF, 0x8000));
  blocks.insert(blocks.begin(), tb::TzxBlock{tb::TzxBlock::kHardware128, {}});
  DataFile tape("games/big.tzx", tb::Tzx(blocks));
  EXPECT_EQ(ErrorOf<std::runtime_error>([&] { StartTapeLoad(tape.path(), "big.tzx", false); }),
            "big.tzx needs 128.rom: the Sinclair ROMs come with scripts/get-roms");
  EXPECT_FALSE(fs::exists(test_env::UserDataFolder() / "cache"));
}

}  // namespace
