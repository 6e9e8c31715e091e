// Snapshot files dropped on the real window: one that a module claims starts its game from where it
// lies (a .z80 that snapconv made of the shipped game, under a name of the user's own); one that
// nothing claims shows why (on standard error too), and during play leaves the game running.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "browser/browser.h"
#include "framework/game.h"
#include "support/app_driver.h"
#include "support/snapconv.h"

namespace fs = std::filesystem;

namespace {

class AppDropTest : public AppDriver {
 protected:
  void Drop(const fs::path& file) {
    dropped_ = file.string();
    SDL_Event event{};
    event.type = SDL_EVENT_DROP_FILE;
    event.drop.windowID = SDL_GetWindowID(app->window);
    event.drop.data = dropped_.c_str();
    Send(event);
    Frames(2);
  }
  std::string dropped_;
};

void Write(const fs::path& path, const std::vector<uint8_t>& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TEST_F(AppDropTest, AClaimedFileStartsItsGameAndAnyOtherSaysWhyNot) {
  if (!snapconv::Available()) GTEST_SKIP() << snapconv::kMissing;
  std::ifstream shipped(fs::path(MOSAICA_BINARY_DIR) / "data" / "games" / "Crystal Caverns.sna", std::ios::binary);
  const std::vector<uint8_t> sna((std::istreambuf_iterator<char>(shipped)), std::istreambuf_iterator<char>());
  ASSERT_EQ(sna.size(), 49179u);
  const fs::path away = test_env::Home() / "Downloads";
  const fs::path caverns = away / "caverns (my copy).z80";
  const fs::path notes = away / "notes.txt";
  Write(caverns, snapconv::Convert(sna, ".z80"));
  Write(notes, {'h', 'i'});
  Frames(3);

  testing::internal::CaptureStderr();
  Drop(notes);
  const std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(current_game);
  EXPECT_EQ(DropMessageForTesting(), "notes.txt is not a .sna, .z80 or .szx snapshot, nor a .tap, .tzx, .pzx or .csw tape");
  EXPECT_NE(printed.find("mosaica: notes.txt is not a .sna, .z80 or .szx snapshot, nor a .tap, .tzx, .pzx or .csw tape\n"), std::string::npos) << printed;
  Screenshot("drop_refused.png");
  Press(SDLK_RETURN, SDL_SCANCODE_RETURN, 1);
  EXPECT_EQ(DropMessageForTesting(), "");
  EXPECT_FALSE(current_game);  // Enter closed the message; it started nothing
  // Escape closes it too, without asking to quit.
  Drop(notes);
  Press(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, 1);
  EXPECT_EQ(DropMessageForTesting(), "");
  ImGuiWindow* question = ImGui::FindWindowByName("Quit Mosaica?");
  EXPECT_TRUE(question == nullptr || !question->Active);

  Drop(caverns);
  ASSERT_TRUE(current_game);
  EXPECT_EQ(current_game->title, "Crystal Caverns");
  EXPECT_EQ(current_game->snapshot_name, caverns.string());
  Frames(30);
  Screenshot("drop_started.png");
  const Game* playing = current_game.get();

  // During play a file nothing claims changes nothing; the reason waits for the browser.
  Drop(notes);
  EXPECT_EQ(current_game.get(), playing);
  EXPECT_EQ(DropMessageForTesting(), "notes.txt is not a .sna, .z80 or .szx snapshot, nor a .tap, .tzx, .pzx or .csw tape");
  EXPECT_TRUE(fs::exists(caverns));
  EXPECT_TRUE(fs::exists(notes));
}

}  // namespace
