// The program's own catalogue on a machine with nothing added: every supported game is listed,
// sorted by title, and only the game that ships with Mosaica is playable.
#include <gtest/gtest.h>

#include "browser/catalogue.h"

namespace {

TEST(ProgramCatalogue, ListsEverySupportedGameAndOnlyTheShippedOneIsPlayable) {
  std::vector<GameEntry> entries = GetGameEntries();
  std::vector<std::string> titles;
  for (const GameEntry& entry : entries) titles.push_back(entry.title);
  EXPECT_EQ(titles, (std::vector<std::string>{
                        "Ant Attack", "Atic Atac", "Auf Wiedersehen Monty", "Crystal Caverns", "Cyclone",
                        "Dynamite Dan", "Dynamite Dan II", "Feud", "Firelord", "Jadefist", "Jet Set Willy",
                        "Jet Set Willy II", "Jet Set Willy II+", "Monty on the Run", "Nodes of Yesod",
                        "Nonterraqueous", "Sabre Wulf", "Spindizzy", "Starquake", "T.L.L.", "Technician Ted",
                        "Underwurlde", "Wizard's Lair"}));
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
