// The catalogue built from real data folders: the per-user folder of this test process and the
// data folder next to the test executable.
#include "browser/catalogue.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/data_files.h"
#include "framework/game.h"
#include "learn/learning_game.h"
#include "support/snapshot_builder.h"
#include "support/test_env.h"
#include "test_games.h"

namespace fs = std::filesystem;
using test_games::SnapshotGame;
using test_games::WriteFile;

namespace {

constexpr const char* kTitles[] = {"Zebra", "Jet Set Willy II", "atic atac", "Jet Set Willy"};

CatalogueRows Rows() {
  CatalogueRows rows;
  rows.fixed_games = test_games::FixedRows<kTitles>(std::make_integer_sequence<int, 4>());
  for (const char* folder : {"games/JSW48", "games/JSW128", "games/JSW64"}) {
    rows.folder_games.push_back({folder, &MakeFolderGame<SnapshotGame>});
  }
  return rows;
}

struct Summary {
  std::string title;
  std::string snapshot;
  std::string error;
  bool operator==(const Summary&) const = default;
};

// The games of the rows (modules and engine folders); the "Other games" folder, which also lists
// the shipped game beside the executable when no row claims it, is looked at on its own.
std::vector<GameEntry> RowGames(std::vector<GameEntry> entries) {
  std::erase_if(entries, [](const GameEntry& e) { return e.folder == kOtherGamesFolder; });
  return entries;
}

std::vector<Summary> Summarise(const std::vector<GameEntry>& entries, bool other_games = false) {
  std::vector<Summary> out;
  for (const GameEntry& e : entries) {
    if ((e.folder == kOtherGamesFolder) == other_games) out.push_back({e.title, e.snapshot.generic_string(), e.error});
  }
  return out;
}

void PrintTo(const Summary& s, std::ostream* os) {
  *os << "{" << s.title << ", " << s.snapshot << ", " << s.error << "}";
}

class CatalogueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(DataFolders().size(), 2u);
    ASSERT_EQ(DataFolders()[0], test_env::UserDataFolder());
    beside_executable_ = DataFolders()[1];
    beside_existed_ = fs::exists(beside_executable_);
  }
  void TearDown() override {
    std::error_code ignored;
    if (beside_existed_) {
      for (const fs::path& p : written_beside_) fs::remove(p, ignored);
    } else {
      fs::remove_all(beside_executable_, ignored);
    }
  }
  // A file in the data folder next to the executable, removed again after the test.
  void WriteBeside(const std::string& relative, const std::string& text) {
    written_beside_.push_back(beside_executable_ / relative);
    WriteFile(written_beside_.back(), text);
  }

  test_games::UserFolder user_{test_env::UserDataFolder()};
  fs::path beside_executable_;
  bool beside_existed_ = false;
  std::vector<fs::path> written_beside_;
};

TEST_F(CatalogueTest, EmptyGamesFolderListsEveryFixedGameWithItsMissingErrorSortedByBytes) {
  std::vector<GameEntry> entries = RowGames(GetGameEntries(Rows()));

  // Capitals sort before small letters and a title before its continuations.
  std::vector<Summary> expected = {
      {"Jet Set Willy", "Jet Set Willy.sna", "missing Jet Set Willy.sna"},
      {"Jet Set Willy II", "Jet Set Willy II.sna", "missing Jet Set Willy II.sna"},
      {"Zebra", "Zebra.sna", "missing Zebra.sna"},
      {"atic atac", "atic atac.sna", "missing atic atac.sna"},
  };
  EXPECT_EQ(Summarise(entries), expected);
  for (GameEntry& entry : entries) {
    EXPECT_TRUE(entry.tooltip.empty());
    // Each call makes a fresh, unloaded game of the entry's class.
    std::shared_ptr<Game> a = entry.factory(), b = entry.factory();
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    EXPECT_EQ(a->title, entry.title);
    EXPECT_EQ(a->snapshot_name, entry.snapshot.generic_string());
  }
}

TEST_F(CatalogueTest, FolderGamesAreTheExactSnaFilesOfTheirFolders) {
  const fs::path games = test_env::UserDataFolder() / "games";
  WriteFile(games / "JSW48" / "X.sna", "ok");
  for (const char* ignored : {"Y.SNA", "W.Sna", "Z.sna.bak", "readme.txt", "nodot"}) {
    WriteFile(games / "JSW48" / ignored, "ok");
  }
  WriteFile(games / "JSW48" / ".sna", "ok");                   // a snapshot with an empty title
  WriteFile(games / "JSW48" / "Sub.sna" / "Inner.sna", "ok");  // folders are not snapshots
  WriteFile(games / "JSW128" / "Zebra.sna", "bad");            // same title as a fixed game
  WriteFile(games / "Jet Set Willy.sna", "ok");

  std::vector<Summary> got = Summarise(GetGameEntries(Rows()));

  ASSERT_EQ(got.size(), 7u);
  // The two entries titled "Zebra" may come in either order.
  std::vector<Summary> zebras(got.begin() + 4, got.begin() + 6);
  std::sort(zebras.begin(), zebras.end(), [](const Summary& a, const Summary& b) { return a.snapshot < b.snapshot; });
  std::vector<Summary> expected_zebras = {{"Zebra", "JSW128/Zebra.sna", "bad snapshot JSW128/Zebra.sna"},
                                          {"Zebra", "Zebra.sna", "missing Zebra.sna"}};
  EXPECT_EQ(got[0], (Summary{"", "JSW48/.sna", ""}));
  EXPECT_EQ(got[1], (Summary{"Jet Set Willy", "Jet Set Willy.sna", ""}));
  EXPECT_EQ(got[2], (Summary{"Jet Set Willy II", "Jet Set Willy II.sna", "missing Jet Set Willy II.sna"}));
  EXPECT_EQ(got[3], (Summary{"X", "JSW48/X.sna", ""}));
  EXPECT_EQ(zebras, expected_zebras);
  EXPECT_EQ(got[6], (Summary{"atic atac", "atic atac.sna", "missing atic atac.sna"}));
}

TEST_F(CatalogueTest, FolderGameFactoryMakesTheClassWithItsTitleAndSnapshot) {
  WriteFile(test_env::UserDataFolder() / "games" / "JSW64" / "Manic Mansion.sna", "ok");
  CatalogueRows rows;
  rows.folder_games.push_back({"games/JSW64", &MakeFolderGame<SnapshotGame>});
  std::vector<GameEntry> entries = RowGames(GetGameEntries(rows));
  ASSERT_EQ(entries.size(), 1u);
  std::shared_ptr<Game> game = entries[0].factory();
  ASSERT_NE(dynamic_cast<SnapshotGame*>(game.get()), nullptr);
  EXPECT_EQ(game->title, "Manic Mansion");
  EXPECT_EQ(game->snapshot_name, "JSW64/Manic Mansion.sna");
  EXPECT_NO_THROW(game->Load());
}

// A fixed game takes "<title>.z80" or ".szx" when its ".sna" is absent, and a snapshot of any other
// name that its Load accepts; the exact name wins, and files no game claims are other games.
TEST_F(CatalogueTest, FixedGamesTakeTheirOwnZ80AndClaimFilesOfAnyName) {
  const fs::path games = test_env::UserDataFolder() / "games";
  WriteFile(games / "Zebra.z80", "ok");
  WriteFile(games / "Jet Set Willy.sna", "ok");
  WriteFile(games / "Jet Set Willy.szx", "bad");                    // the .sna is there: never looked at
  WriteFile(games / "JSW again (1984).z80", "game:Jet Set Willy");  // the exact name wins
  WriteFile(games / "my copy (1984).Z80", "game:atic atac");
  WriteFile(games / "unrelated.sna", "game:Nobody");
  WriteFile(games / "notes.txt", "game:Jet Set Willy II");  // not a snapshot
  WriteFile(games / "JSW48" / "Folder.z80", "ok");
  WriteFile(games / "JSW48" / "Folder2.szx", "ok");

  std::vector<GameEntry> entries = RowGames(GetGameEntries(Rows()));
  std::vector<Summary> expected = {
      {"Folder", "JSW48/Folder.z80", ""},
      {"Folder2", "JSW48/Folder2.szx", ""},
      {"Jet Set Willy", "Jet Set Willy.sna", ""},
      {"Jet Set Willy II", "Jet Set Willy II.sna", "missing Jet Set Willy II.sna"},
      {"Zebra", "Zebra.z80", ""},
      {"atic atac", "my copy (1984).Z80", ""},
  };
  EXPECT_EQ(Summarise(entries), expected);
  for (GameEntry& entry : entries) {
    if (entry.title == "atic atac") {
      // The tooltip says which file was found; the factory loads that file.
      EXPECT_EQ(entry.tooltip, (games / "my copy (1984).Z80").string());
      std::shared_ptr<Game> game = entry.factory();
      EXPECT_EQ(game->snapshot_name, "my copy (1984).Z80");
      EXPECT_NO_THROW(game->Load());
    } else {
      EXPECT_EQ(entry.tooltip, "") << entry.title;
    }
  }
}

// Several files that a game's quick check lets through, offered in name order: one whose Load
// fails does not close the game's row (a good file later in the order is still claimed), and
// while no file loads the first failure's file and error are what the entry shows.
TEST_F(CatalogueTest, AFileThatPassesTheQuickCheckButFailsToLoadLeavesTheRowOpen) {
  CatalogueRows rows = Rows();
  rows.fixed_games[0].quick_check = [](SnapshotProbe&) { return true; };  // Zebra looks at every file
  const fs::path games = test_env::UserDataFolder() / "games";
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;  // name, text
    Summary zebra;
  };
  // (Named to sort before the build's own "Crystal Caverns.sna", which Zebra also looks at.)
  const Case cases[] = {
      {"a damaged file, then a good renamed one",
       {{"A damaged.sna", "bad"}, {"B renamed.z80", "game:Zebra"}},
       {"Zebra", "B renamed.z80", ""}},
      {"two damaged files",
       {{"A damaged.sna", "bad"}, {"B damaged.sna", "bad"}},
       {"Zebra", "A damaged.sna", "bad snapshot A damaged.sna"}},
      {"a good file, then a damaged one", {{"A good.sna", "ok"}, {"B damaged.sna", "bad"}}, {"Zebra", "A good.sna", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(games);
    for (const auto& [name, text] : c.files) WriteFile(games / name, text);
    std::vector<GameEntry> entries = GetGameEntries(rows);
    const auto zebra = std::find_if(entries.begin(), entries.end(), [](const GameEntry& e) { return e.title == "Zebra"; });
    ASSERT_NE(zebra, entries.end());
    EXPECT_EQ((Summary{zebra->title, zebra->snapshot.generic_string(), zebra->error}), c.zebra);
    EXPECT_EQ(zebra->tooltip, (games / c.zebra.snapshot).string());
    if (c.zebra.error.empty()) {
      EXPECT_NO_THROW(zebra->factory()->Load());
    }
  }
}

// A dropped file is offered to every fixed game, wherever it lies, and loaded by its full path.
TEST_F(CatalogueTest, ADroppedFileStartsTheGameThatClaimsItOrSaysWhyNot) {
  const fs::path away = test_env::Home() / "Downloads";
  // Files that are no snapshot at all say why before any game is asked (the programs' own modules
  // claiming a real dropped snapshot are tested with the program's catalogue).
  WriteFile(away / "readme.txt", "game:Zebra");
  DroppedSnapshot text = ClaimDroppedSnapshot(Rows(), away / "readme.txt");
  EXPECT_FALSE(text.entry);
  EXPECT_EQ(text.reason, "readme.txt is not a .sna, .z80 or .szx snapshot, nor a .tap, .tzx, .pzx or .csw tape");
  DroppedSnapshot missing = ClaimDroppedSnapshot(Rows(), away / "gone.z80");
  EXPECT_FALSE(missing.entry);
  EXPECT_EQ(missing.reason, "missing gone.z80");
  WriteFile(away / "tiny.z80", "game:Zebra");
  DroppedSnapshot tiny = ClaimDroppedSnapshot(Rows(), away / "tiny.z80");
  EXPECT_FALSE(tiny.entry);
  EXPECT_EQ(tiny.reason.rfind("tiny.z80 is not a valid Z80 snapshot: ", 0), 0u) << tiny.reason;
}

// Every snapshot in "games" that no game claims is an other game, its map learned as it is
// played; one that cannot be loaded is listed too, greyed with the reason. A dropped 48K snapshot
// that no module claims starts the same way.
TEST_F(CatalogueTest, UnclaimedSnapshotsAreOtherGamesLearnedAsTheyArePlayed) {
  const fs::path games = test_env::UserDataFolder() / "games";
  const std::vector<uint8_t> sna48 = SnapshotBuilder().Build48K();
  const std::vector<uint8_t> sna128 = SnapshotBuilder().Build128K();
  WriteFile(games / "mystery.sna", std::string(sna48.begin(), sna48.end()));
  WriteFile(games / "big.sna", std::string(sna128.begin(), sna128.end()));
  WriteFile(games / "broken.z80", "not a snapshot");
  WriteFile(games / "Zebra.z80", "ok");            // a module's own file
  WriteFile(games / "JSW48" / "Folder.sna", "ok");  // an engine folder's
  WriteFile(games / "notes.txt", "ok");             // no snapshot at all

  std::vector<GameEntry> entries = GetGameEntries(Rows());
  std::vector<Summary> others = Summarise(entries, true);
  std::erase_if(others, [](const Summary& s) { return s.title == "Crystal Caverns"; });  // beside the executable
  ASSERT_EQ(others.size(), 3u);
  EXPECT_EQ(others[0], (Summary{"big", "big.sna", "big.sna is not a valid 48K SNA snapshot"}));
  EXPECT_EQ(others[1].title, "broken");
  EXPECT_EQ(others[1].error.rfind("broken.z80 is not a valid Z80 snapshot: ", 0), 0u) << others[1].error;
  EXPECT_EQ(others[2], (Summary{"mystery", "mystery.sna", ""}));
  for (GameEntry& entry : entries) {
    if (entry.folder != kOtherGamesFolder) {
      EXPECT_FALSE(entry.learned) << entry.title;
      continue;
    }
    EXPECT_TRUE(entry.learned);
    if (entry.title != "mystery") continue;
    EXPECT_EQ(entry.tooltip, std::string(kLearnedTooltip) + "\n" + (games / "mystery.sna").string());
    std::shared_ptr<Game> game = entry.factory();
    ASSERT_NE(dynamic_cast<LearningGame*>(game.get()), nullptr);
    EXPECT_EQ(game->snapshot_name, "mystery.sna");
    EXPECT_NO_THROW(game->Load());
  }

  const fs::path away = test_env::Home() / "Downloads";
  WriteFile(away / "found.sna", std::string(sna48.begin(), sna48.end()));
  DroppedSnapshot found = ClaimDroppedSnapshot(Rows(), away / "found.sna");
  ASSERT_TRUE(found.entry) << found.reason;
  EXPECT_TRUE(found.entry->learned);
  EXPECT_EQ(found.entry->title, "found");
  EXPECT_EQ(found.entry->snapshot, away / "found.sna");
  std::shared_ptr<Game> dropped = found.entry->factory();
  ASSERT_NE(dynamic_cast<LearningGame*>(dropped.get()), nullptr);
  EXPECT_NO_THROW(dropped->Load());
  // A 128K snapshot is not learned: only 48K games are.
  WriteFile(away / "big.sna", std::string(sna128.begin(), sna128.end()));
  DroppedSnapshot big = ClaimDroppedSnapshot(Rows(), away / "big.sna");
  EXPECT_FALSE(big.entry);
  EXPECT_EQ(big.reason, "big.sna is not a snapshot of a game Mosaica knows");
}

TEST_F(CatalogueTest, PerUserFolderShadowsTheOneNextToTheExecutable) {
  WriteFile(test_env::UserDataFolder() / "games" / "JSW48" / "X.sna", "ok");
  WriteBeside("games/JSW48/X.sna", "bad");
  WriteBeside("games/JSW48/V.sna", "ok");

  std::vector<Summary> got = Summarise(GetGameEntries(Rows()));
  std::erase_if(got, [](const Summary& s) { return s.snapshot.find('/') == std::string::npos; });

  // One X, probed from the per-user file; V is found beside the executable.
  std::vector<Summary> expected = {{"V", "JSW48/V.sna", ""}, {"X", "JSW48/X.sna", ""}};
  EXPECT_EQ(got, expected);
}

TEST_F(CatalogueTest, FolderThatCannotBeReadRaisesTheFileSystemError) {
  // Root reads every folder whatever its permissions, but nobody can follow a link to itself.
  fs::create_directory_symlink("JSW48", test_env::UserDataFolder() / "games" / "JSW48");
  EXPECT_THROW(GetGameEntries(Rows()), fs::filesystem_error);
  fs::remove(test_env::UserDataFolder() / "games" / "JSW48");

  if (::geteuid() != 0) {
    fs::path locked = test_env::UserDataFolder() / "games" / "JSW128";
    fs::create_directories(locked);
    fs::permissions(locked, fs::perms::none);
    EXPECT_THROW(GetGameEntries(Rows()), fs::filesystem_error);
    fs::permissions(locked, fs::perms::owner_all);
  }
}

TEST_F(CatalogueTest, FailureToConstructAGameIsNotAnEntryError) {
  CatalogueRows rows;
  rows.fixed_games.push_back(
      FixedGameRow([](const std::string&) -> std::shared_ptr<Game> { throw std::runtime_error("out of memory"); }));
  EXPECT_THROW(GetGameEntries(rows), std::runtime_error);
}

TEST(ProgramCatalogue, FixedGamesAreNamedAfterTheirTitlesAndFoldersLieInGames) {
  for (const FixedGameRow& row : ProgramCatalogueRows().fixed_games) {
    std::shared_ptr<Game> game = row.make({});
    EXPECT_EQ(game->snapshot_name, game->title + ".sna");
  }
  for (const FolderGameRow& row : ProgramCatalogueRows().folder_games) {
    EXPECT_EQ(row.folder.rfind("games/", 0), 0u) << row.folder;
    EXPECT_NE(row.make, nullptr);
  }
}

}  // namespace
