// A map picture into a folder that cannot be written, from the running program in a real window:
// a notice naming the folder (on standard error too) and nothing else; the game goes on and the
// file in the way is untouched. (One App start
// per program: a second start of the video subsystem in one process is not reliable.)
#include <fstream>

#include "map_export_app.h"

namespace {

TEST_F(MapExportApp, AFolderThatCannotBeWrittenIsANoticeAndNothingElse) {
  ASSERT_NO_FATAL_FAILURE(OpenTheMap());
  const fs::path maps = test_env::UserDataFolder() / "maps";
  fs::remove_all(maps);
  fs::create_directories(maps.parent_path());  // a fresh HOME has no per-user folder yet
  { std::ofstream(maps) << "not a folder"; }
  testing::internal::CaptureStderr();
  Press(SDLK_F12, SDL_SCANCODE_F12, 1);
  const std::string notice = WaitForTheNotice();
  const std::string printed = testing::internal::GetCapturedStderr();
  // The notice names the folder it could not write, and a terminal reads the same words.
  EXPECT_EQ(notice, "Map picture not saved: cannot write " + maps.string() + ": Not a directory");
  EXPECT_NE(printed.find("mosaica: " + notice + "\n"), std::string::npos) << printed;
  // The game goes on, the file that stood in the way is as it was.
  ASSERT_TRUE(current_game);
  EXPECT_FALSE(app->paused);
  EXPECT_EQ(current_game->tiles.size(), 22u);
  std::ifstream file(maps);
  std::string text;
  std::getline(file, text);
  EXPECT_EQ(text, "not a folder");
  fs::remove(maps);
}

}  // namespace
