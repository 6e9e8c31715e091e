// On the free OpenSE ROM the program ships, a tape chosen in the browser of the real window whose
// loader needs the Sinclair ROM (snap2tzx's turbo loader) plays out, then says so (in the box and
// on its cell), back to the browser, nothing kept and no game started. A program of its own: the
// window is started once a process.
#include <gtest/gtest.h>

#include <string>

#include "support/snapshot_builder.h"
#include "support/tape_app_driver.h"
#include "support/tape_builder.h"

namespace {

namespace tb = tape_builder;
using AppTapeTest = TapeAppDriver;

TEST_F(AppTapeTest, OneThatNeedsTheSinclairRomSaysSoOnTheFreeRom) {
  if (!tb::Snap2TzxAvailable()) GTEST_SKIP() << "snap2tzx (fuse-emulator-utils) missing";
  DataFile tape("games/Quartz Caverns.tzx", tb::Snap2Tzx(tb::ShippedGameSnapshot()));
  ResetBrowserForTesting(ProgramCatalogueRows());
  Frames(3);
  static std::string shown_error;
  show_error_box = [](const char* text) { shown_error = text; };
  ChooseTape();  // it may play out within the frames of the key press: the loader runs unpaced
  for (int i = 0; i < 3000 && app->loading; ++i) Frames(1);
  show_error_box = [](const char* text) { ADD_FAILURE() << text; };
  const std::string expected =
      "Quartz Caverns.tzx did not load on the free OpenSE ROM: its loader needs the Sinclair ROM (run "
      "scripts/get-roms)";
  EXPECT_EQ(shown_error, expected);
  ExpectRefused("Quartz Caverns", expected);
  Screenshot("tape_needs_sinclair_rom.png");
}

}  // namespace
