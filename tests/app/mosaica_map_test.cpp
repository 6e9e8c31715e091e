// The command-line map maker as a user runs it: its help, its errors with the browser's texts and
// exit status 1, and the shipped game's whole map after SPACE, read back by another decoder
// (stb_image; libpng wrote it).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include "modules/cc_game.h"
#include "support/stb_image_reader.h"
#include "support/test_env.h"

namespace fs = std::filesystem;

namespace {

// The tests run the built mosaica-map program in a child process and judge it from outside. Each
// one passes an argument string to RunMosaicaMap, which hands back the exit status and the
// combined text as a Result. The picture test then decodes the written file and compares its
// pixels with the room rectangles from CC_Game, so the room list and the picture must agree on
// layout.
struct Result {
  int status = -1;
  std::string output;  // standard output and standard error
};

Result RunMosaicaMap(const std::string& arguments) {
  // The shell splits the arguments, so callers put single quotes around titles and paths with
  // spaces. A popen pipe carries standard output alone, hence the redirection that lets the error
  // texts be checked too.
  const std::string command = std::string("'") + MOSAICA_BINARY_DIR + "/mosaica-map' " + arguments + " 2>&1";
  Result result;
  std::FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return result;
  std::array<char, 4096> buffer{};
  size_t n = 0;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) result.output.append(buffer.data(), n);
  const int status = pclose(pipe);
  // pclose gives a wait status, not the exit code. A child that did not exit normally becomes -1,
  // which matches neither 0 nor 1.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

TEST(MosaicaMap, HelpExplainsTheArguments) {
  const Result help = RunMosaicaMap("--help");
  EXPECT_EQ(help.status, 0);
  for (const char* part : {"Usage: mosaica-map", "--frames", "--key FRAME:KEY[:HOLD]", "Crystal Caverns"}) {
    EXPECT_NE(help.output.find(part), std::string::npos) << part;
  }
}

TEST(MosaicaMap, ErrorsExitWithStatusOne) {
  struct Case {
    std::string arguments;
    std::string text;
  };
  const Case cases[] = {
      {"'No Such Game' out.png", "mosaica-map: unknown game \"No Such Game\""},
      // The browser's text for a game whose snapshot is not there.
      {"'Jet Set Willy' out.png", "mosaica-map: missing Jet Set Willy.sna\n"},
      {"'Crystal Caverns'", "expected a game title and a picture file name"},
      {"--frames many 'Crystal Caverns' out.png", "not a number of frames: many"},
      {"--key 10:NoSuchKey 'Crystal Caverns' out.png", "not a key hold (FRAME:KEY[:HOLD]): 10:NoSuchKey"},
  };
  for (const Case& c : cases) {
    const Result result = RunMosaicaMap(c.arguments);
    EXPECT_EQ(result.status, 1) << c.arguments;
    EXPECT_NE(result.output.find(c.text), std::string::npos) << c.arguments << ": " << result.output;
  }
  // The child inherits this process's working directory, so the relative name means the same file
  // for both.
  EXPECT_FALSE(fs::exists("out.png"));
}

TEST(MosaicaMap, TheShippedGamesWholeMapAfterSpace) {
  const fs::path file = test_env::OutputFolder() / "mosaica_map_crystal_caverns.png";
  // A picture left by an earlier run must not satisfy the checks below.
  fs::remove(file);
  const Result result = RunMosaicaMap("--key 50:Space --frames 200 'Crystal Caverns' '" + file.string() + "'");
  ASSERT_EQ(result.status, 0) << result.output;
  EXPECT_NE(result.output.find("22 rooms, 1216 x 640 pixels"), std::string::npos) << result.output;
  int width = 0, height = 0, channels = 0;
  stbi_uc* pixels = stbi_load(file.c_str(), &width, &height, &channels, 3);
  ASSERT_NE(pixels, nullptr) << stbi_failure_reason();
  EXPECT_EQ(width, 1216);
  EXPECT_EQ(height, 640);
  // Every room of the map shows its screen.
  const std::vector<MapRoom> rooms = CC_Game().GetMap();
  ASSERT_EQ(rooms.size(), 22u);
  // Room coordinates need not start at zero: the smallest x and y become the picture's top left
  // pixel. With left at -256, a room at x 0 would start in column 256.
  int left = rooms[0].x, top = rooms[0].y;
  for (const MapRoom& room : rooms) {
    left = std::min(left, room.x);
    top = std::min(top, room.y);
  }
  int coloured_rooms = 0;
  for (const MapRoom& room : rooms) {
    int coloured = 0;
    // The size checks above do not stop the test, so clipping to the decoded size keeps a smaller
    // picture from being read past its end.
    for (int y = room.y - top; y < room.y - top + room.height && y < height; ++y) {
      for (int x = room.x - left; x < room.x - left + room.width && x < width; ++x) {
        // Three bytes per pixel, as asked of stbi_load: at width 1216, column 10 of row 2 starts
        // at byte (2 * 1216 + 10) * 3 = 7326.
        const stbi_uc* p = &pixels[(static_cast<size_t>(y) * width + x) * 3];
        coloured += (p[0] | p[1] | p[2]) != 0;
      }
    }
    // A room counts as drawn with more than 1000 pixels that are not pure black, so a few stray
    // ones are not enough.
    coloured_rooms += coloured > 1000;
  }
  stbi_image_free(pixels);
  EXPECT_EQ(coloured_rooms, 22);
  // Without SPACE the title screen is the only room.
  const Result title =
      RunMosaicaMap("--frames 20 'Crystal Caverns' '" + (test_env::Home() / "title.png").string() + "'");
  EXPECT_EQ(title.status, 0) << title.output;
  EXPECT_NE(title.output.find("1 rooms, 256 x 192 pixels"), std::string::npos) << title.output;
}

}  // namespace
