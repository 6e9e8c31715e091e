// The program's own catalogue on a machine with nothing added: every supported game is listed,
// sorted by title, and only the game that ships with Mosaica is playable.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "browser/catalogue.h"
#include "framework/game.h"
#include "modules/awm_game.h"
#include "modules/sw_game.h"
#include "support/snapconv.h"
#include "support/snapshot_builder.h"
#include "support/test_env.h"

namespace fs = std::filesystem;

namespace {

// A snapshot with every hooked opcode of the module where its Load looks for it (the first 64K of
// a 128K machine as paged with 0x7FFD = 0).
SnapshotBuilder HookedSnapshot(const ModuleTables& tables) {
  SnapshotBuilder b;
  for (const HookSpec& hook : tables.hooks) b.At(hook.address) = hook.opcode;
  return b;
}

void Write(const fs::path& path, const std::vector<uint8_t>& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Real modules recognise their games by content: a .z80 of any name holding Sabre Wulf is Sabre
// Wulf's; one holding Auf Wiedersehen Monty is that game's even without a 128K ROM to run it (its
// entry says so); a 128K file under a 48K game's own name says what it holds; a file of no known
// game is an other game, its map learned as it is played.
TEST(ProgramCatalogue, ModulesClaimTheirGamesUnderAnyName) {
  if (!snapconv::Available()) GTEST_SKIP() << snapconv::kMissing;
  const fs::path games = test_env::UserDataFolder() / "games";
  const fs::path wulf = games / "Sabre Wulf (1984)(Ultimate).z80";
  const fs::path monty = games / "awm.szx";
  Write(wulf, snapconv::Convert(HookedSnapshot(SW_Game::Tables()).Build48K(), ".z80"));
  Write(monty, snapconv::Convert(HookedSnapshot(AWM_Game::Tables()).Build128K(), ".szx"));
  Write(games / "Feud.z80", snapconv::Convert(SnapshotBuilder().Build128K(), ".z80"));
  Write(games / "Some other game.z80", snapconv::Convert(SnapshotBuilder().Build48K(), ".z80"));

  std::vector<GameEntry> entries = GetGameEntries();
  EXPECT_EQ(entries.size(), 24u);
  for (GameEntry& entry : entries) {
    EXPECT_EQ(entry.learned, entry.title == "Some other game") << entry.title;
    if (entry.learned) {
      EXPECT_EQ(entry.folder, fs::path(kOtherGamesFolder));
      EXPECT_EQ(entry.error, "");
    }
    if (entry.title == "Sabre Wulf") {
      EXPECT_EQ(entry.snapshot, wulf.filename());
      EXPECT_EQ(entry.error, "");
      EXPECT_EQ(entry.tooltip, wulf.string());
      std::shared_ptr<Game> game = entry.factory();
      EXPECT_NO_THROW(game->Load());
    } else if (entry.title == "Auf Wiedersehen Monty") {
      EXPECT_EQ(entry.snapshot, monty.filename());
      EXPECT_EQ(entry.error, "missing 128.rom");
      EXPECT_EQ(entry.tooltip, monty.string());
    } else if (entry.title == "Feud") {
      EXPECT_EQ(entry.error, "Feud.z80 is a 128K snapshot; this game needs a 48K one");
    }
  }
  fs::remove_all(games);
}

TEST(ProgramCatalogue, ADroppedSnapshotIsLoadedFromWhereItLies) {
  if (!snapconv::Available()) GTEST_SKIP() << snapconv::kMissing;
  const fs::path away = test_env::Home() / "Downloads";
  const fs::path wulf = away / "wulf.z80";
  Write(wulf, snapconv::Convert(HookedSnapshot(SW_Game::Tables()).Build48K(), ".z80"));
  DroppedSnapshot dropped = ClaimDroppedSnapshot(wulf);
  ASSERT_TRUE(dropped.entry) << dropped.reason;
  EXPECT_EQ(dropped.entry->title, "Sabre Wulf");
  EXPECT_EQ(dropped.entry->snapshot, wulf);
  std::shared_ptr<Game> game = dropped.entry->factory();
  EXPECT_EQ(game->snapshot_name, wulf.string());
  EXPECT_NO_THROW(game->Load());
  EXPECT_TRUE(fs::exists(wulf));  // not moved, not copied into the data folders
  EXPECT_FALSE(fs::exists(test_env::UserDataFolder() / "games" / "wulf.z80"));

  // A 48K snapshot no module claims starts as a game whose map is learned.
  Write(away / "other.szx", snapconv::Convert(SnapshotBuilder().Build48K(), ".szx"));
  DroppedSnapshot other = ClaimDroppedSnapshot(away / "other.szx");
  ASSERT_TRUE(other.entry) << other.reason;
  EXPECT_TRUE(other.entry->learned);
  EXPECT_EQ(other.entry->title, "other");
  EXPECT_NO_THROW(other.entry->factory()->Load());
  // Auf Wiedersehen Monty's code, but no 128K ROM to run it on: that is the reason given.
  Write(away / "monty.z80", snapconv::Convert(HookedSnapshot(AWM_Game::Tables()).Build128K(), ".z80"));
  EXPECT_EQ(ClaimDroppedSnapshot(away / "monty.z80").reason, "missing 128.rom");
}

// Files of a terabyte (sparse on disk) named like snapshots are refused with the size messages
// while the catalogue is built, without being read whole: a fixed game's own file, a loose file
// offered to every module, a file in an engine folder.
TEST(ProgramCatalogue, HugeFilesAreRefusedWithoutBeingReadWhole) {
  constexpr uintmax_t kTerabyte = uintmax_t{1} << 40;
  const fs::path games = test_env::UserDataFolder() / "games";
  for (const char* name : {"Feud.sna", "Huge.z80", "JSW48/Big.sna"}) {
    Write(games / name, {0});
    fs::resize_file(games / name, kTerabyte);
  }
  std::vector<GameEntry> entries = GetGameEntries();
  EXPECT_EQ(entries.size(), 25u);
  for (const GameEntry& entry : entries) {
    if (entry.title == "Huge") {
      // Claimed by no game: an other game, greyed with the size message.
      EXPECT_TRUE(entry.learned);
      EXPECT_EQ(entry.error, "Huge.z80 is not a valid Z80 snapshot: the file is larger than 4 MB");
      continue;
    }
    if (entry.title == "Feud") {
      EXPECT_EQ(entry.error, "Feud.sna is not a valid 48K SNA snapshot");
    } else if (entry.title == "Big") {
      EXPECT_EQ(entry.error, "JSW48/Big.sna is not a valid 48K SNA snapshot");
    }
  }
  fs::remove_all(games);
}

TEST(ProgramCatalogue, ListsEverySupportedGameAndOnlyTheShippedOneIsPlayable) {
  std::vector<GameEntry> entries = GetGameEntries();
  std::vector<std::string> titles;
  for (const GameEntry& entry : entries) titles.push_back(entry.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"Ant Attack",
                                              "Atic Atac",
                                              "Auf Wiedersehen Monty",
                                              "Crystal Caverns",
                                              "Cyclone",
                                              "Dynamite Dan",
                                              "Dynamite Dan II",
                                              "Feud",
                                              "Firelord",
                                              "Jadefist",
                                              "Jet Set Willy",
                                              "Jet Set Willy II",
                                              "Jet Set Willy II+",
                                              "Monty on the Run",
                                              "Nodes of Yesod",
                                              "Nonterraqueous",
                                              "Sabre Wulf",
                                              "Spindizzy",
                                              "Starquake",
                                              "T.L.L.",
                                              "Technician Ted",
                                              "Underwurlde",
                                              "Wizard's Lair"}));
  for (const GameEntry& entry : entries) {
    EXPECT_EQ(entry.snapshot, entry.title + ".sna");
    if (entry.title == "Crystal Caverns") {
      EXPECT_EQ(entry.error, "");
    } else if (entry.title == "Auf Wiedersehen Monty") {
      // A 128K game: without a 128K ROM in any data folder it says so first.
      EXPECT_EQ(entry.error, "missing 128.rom");
    } else {
      EXPECT_EQ(entry.error, "missing " + entry.title + ".sna") << entry.title;
    }
  }
}

}  // namespace
