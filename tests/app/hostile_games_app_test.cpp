// Hostile snapshot files loose in games/ of a fresh home (a bzip2 stream cut short, on which the
// library looped for ever, and an empty gzip stream, on which it crashed): the real program's
// browser opens in its usual time, with every game it would have without them. The times are
// printed; the screenshot is in the test output folder.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "browser/browser.h"
#include "machine/snapshot.h"
#include "support/app_driver.h"
#include "support/snapshot_builder.h"

namespace {

std::vector<uint8_t> Hostile(const std::string& name) {
  std::ifstream in(std::string(MOSAICA_SOURCE_DIR) + "/tests/machine/fixtures/hostile/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return {std::istreambuf_iterator<char>(in), {}};
}

class HostileGamesApp : public AppDriver {
 protected:
  // The seconds the browser takes from its first frame until it draws nothing more.
  double OpenBrowser(bool& settled) {
    const auto start = std::chrono::steady_clock::now();
    settled = Settle(600);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
};

// The entries as "title: error", those of the "Other games" folder (files no module claims) or the
// rest.
std::vector<std::string> Titles(bool other_games = false) {
  std::vector<std::string> titles;
  for (const GameEntry& entry : BrowserCatalogueForTesting()) {
    if ((entry.folder == kOtherGamesFolder) == other_games) titles.push_back(entry.title + ": " + entry.error);
  }
  return titles;
}

TEST_F(HostileGamesApp, TheBrowserOpensInItsUsualTimeWithHostileFilesLoose) {
  const std::vector<uint8_t> cut = Hostile("z80_bzip2_cut.z80");
  const std::vector<uint8_t> empty = Hostile("z80_gzip_empty.z80");
  std::vector<std::string> with_files;
  double first_seconds = 0, hostile_seconds = 0;
  {
    // In place before the first frame, which builds the catalogue: the program's start.
    const DataFile cut_file("games/z80_bzip2_cut.z80", cut);
    const DataFile empty_file("games/z80_gzip_empty.z80", empty);
    bool settled = false;
    first_seconds = OpenBrowser(settled);
    EXPECT_TRUE(settled);
    Screenshot("hostile_games_browser.png");
    with_files = Titles();
    // Neither file is any game's: both are listed with the other games, greyed with the reason.
    EXPECT_EQ(Titles(true), (std::vector<std::string>{
                                "z80_bzip2_cut: z80_bzip2_cut.z80 is not a valid Z80 snapshot: packed with bzip2, "
                                "which is cut short",
                                "z80_gzip_empty: z80_gzip_empty.z80 is not a valid Z80 snapshot: packed with gzip, "
                                "which holds nothing"}));
  }
  // The same program's catalogue again without the files, the usual time; then with them again,
  // read afresh, so that both times are of a warm program.
  ResetBrowserForTesting(ProgramCatalogueRows());
  app->redraw_frames = App::kRedrawFramesAfterInput;  // as a change of screen would
  bool settled = false;
  const double usual_seconds = OpenBrowser(settled);
  EXPECT_TRUE(settled);
  EXPECT_EQ(with_files, Titles());  // no game's entry changed for them
  {
    const DataFile cut_file("games/z80_bzip2_cut.z80", cut);
    const DataFile empty_file("games/z80_gzip_empty.z80", empty);
    ForgetDecodedSnapshots();
    ResetBrowserForTesting(ProgramCatalogueRows());
    app->redraw_frames = App::kRedrawFramesAfterInput;
    hostile_seconds = OpenBrowser(settled);
    EXPECT_TRUE(settled);
    EXPECT_EQ(with_files, Titles());
  }
  std::printf("browser open at start with the two hostile files loose: %.3f s; again without them: %.3f s; "
              "again with them: %.3f s (ratio to without %.2f)\n",
              first_seconds, usual_seconds, hostile_seconds, hostile_seconds / usual_seconds);
  EXPECT_FALSE(with_files.empty());
  EXPECT_LT(first_seconds, usual_seconds + 30.0);  // a sanity bound only: it must not hang
}

}  // namespace
