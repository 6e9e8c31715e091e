// The command-line map maker as a user runs it: its help, its errors with the browser's texts and
// exit status 1, and the shipped game's whole map after SPACE, read back by another decoder
// (stb_image; libpng wrote it).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "framework/layout_file.h"
#include "modules/cc_game.h"
#include "support/learn_games.h"
#include "support/run_program.h"
#include "support/snapshot_builder.h"
#include "support/stb_image_reader.h"
#include "support/tape_builder.h"
#include "support/test_env.h"

namespace fs = std::filesystem;

namespace {

using run_program::Result;

// Standard output and standard error together.
Result RunMosaicaMap(const std::string& arguments) {
  return run_program::Run(std::string("'") + MOSAICA_BINARY_DIR + "/mosaica-map' " + arguments + " 2>&1");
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
      // With --learn a snapshot file, not a title.
      {"--learn 'Crystal Caverns' out.png", "mosaica-map: missing Crystal Caverns\n"},
      {"--learn only.sna", "expected a snapshot file and a picture file name"},
  };
  for (const Case& c : cases) {
    const Result result = RunMosaicaMap(c.arguments);
    EXPECT_EQ(result.status, 1) << c.arguments;
    EXPECT_NE(result.output.find(c.text), std::string::npos) << c.arguments << ": " << result.output;
  }
  EXPECT_FALSE(fs::exists("out.png"));
}

// The picture goes where the user said and nowhere else: a folder that is not there is not made,
// a folder in the way of the picture stays as it was, and each error names the path it is about.
TEST(MosaicaMap, APictureGoesWhereItIsToldAndNoFurther) {
  const fs::path root = test_env::Home() / "told";
  fs::remove_all(root);
  fs::create_directories(root / "full");
  { std::ofstream(root / "full" / "kept.txt") << "kept"; }
  { std::ofstream(root / "file.txt") << "a file"; }
  struct Case {
    fs::path output;
    std::string error;
  };
  const Case cases[] = {
      {root / "no" / "such" / "map.png",
       "cannot write " + (root / "no/such/map.png").string() + ": no folder " + (root / "no/such").string()},
      {root / "file.txt" / "map.png",
       "cannot write " + (root / "file.txt/map.png").string() + ": no folder " + (root / "file.txt").string()},
      // Renaming the finished picture over a folder fails: nothing may claim it was written.
      {root / "full", "cannot write " + (root / "full").string() + ": Is a directory"},
  };
  for (const Case& c : cases) {
    const Result result = RunMosaicaMap("--frames 2 'Crystal Caverns' '" + c.output.string() + "'");
    EXPECT_EQ(result.status, 1) << c.output << ": " << result.output;
    EXPECT_EQ(result.output, "mosaica-map: " + c.error + "\n") << c.output;
  }
  // Nothing made, nothing left behind: the folder holds what it held before.
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    names.push_back(entry.path().lexically_relative(root).string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"file.txt", "full", "full/kept.txt"}));
  fs::remove_all(root);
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

// A title whose file is a tape is loaded first, as in the program: the same map after the same
// frames as from the snapshot, the loading frames not counted; the tape's state is then kept.
TEST(MosaicaMap, ATapeIsLoadedFirst) {
  const std::vector<uint8_t> rom = tape_builder::SinclairRom("48.rom");
  if (rom.size() != 0x4000) GTEST_SKIP() << "no Sinclair 48K ROM in " << MOSAICA_SPECTRUM_ROMS;
  DataFile sinclair("48.rom", rom);
  DataFile tape("games/Quartz Caverns.tap", tape_builder::ShippedGameTape());
  const fs::path file = test_env::OutputFolder() / "mosaica_map_from_tape.png";
  fs::remove(file);
  const Result result = RunMosaicaMap("--key 50:Space --frames 200 'Quartz Caverns' '" + file.string() + "'");
  ASSERT_EQ(result.status, 0) << result.output;
  EXPECT_NE(result.output.find("22 rooms, 1216 x 640 pixels"), std::string::npos) << result.output;
  ASSERT_TRUE(fs::exists(test_env::UserDataFolder() / "cache"));
  EXPECT_EQ(std::distance(fs::directory_iterator(test_env::UserDataFolder() / "cache"), fs::directory_iterator()), 1);
  // Without SPACE the title screen is the only room, as from the snapshot.
  const Result title =
      RunMosaicaMap("--frames 20 'Quartz Caverns' '" + (test_env::Home() / "tape_title.png").string() + "'");
  EXPECT_EQ(title.status, 0) << title.output;
  EXPECT_NE(title.output.find("1 rooms, 256 x 192 pixels"), std::string::npos) << title.output;
  fs::remove_all(test_env::UserDataFolder() / "cache");
}

// The lines --learn prints for a walk through the top row of a learned game's grid, rooms 0 to 2
// in cells 0,0 to 2,0: the frame each was first entered at.
bool ReadTopRowRooms(const std::string& output, unsigned (&frames)[3]) {
  return std::sscanf(output.c_str(),
                     "room 0: cell 0,0, first entered at frame %u\nroom 1: cell 1,0, first entered at frame "
                     "%u\nroom 2: cell 2,0, first entered at frame %u",
                     &frames[0], &frames[1], &frames[2]) == 3;
}

// --learn plays a snapshot as a game no module knows while the script walks it out of its start
// room to the right through the next into the third, and writes the learned map's picture, its
// layout file beside it and one line per learned room; the per-user folder is neither read nor
// written. Two synthetic games with other keys and other ways of drawing a room.
TEST(MosaicaMap, LearnWritesTheLearnedPictureAndLayoutAndListsTheRooms) {
  const struct {
    LearnGame game;
    const char* right_key;  // as an SDL key name
  } cases[] = {{LearnGame::kFlip, "P"}, {LearnGame::kBlackThenRows, "8"}};
  for (const auto& c : cases) {
    const std::string name = FactsOf(c.game).name;
    SCOPED_TRACE(name);
    const fs::path snapshot = test_env::Home() / (name + ".sna");
    const std::vector<uint8_t> bytes = LearnGameSnapshot(c.game).Build48K();
    std::ofstream(snapshot, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    const fs::path picture = test_env::OutputFolder() / ("mosaica_map_learned_" + name + ".png");
    fs::path layout_file = picture;
    layout_file.replace_extension(".txt");
    fs::remove(picture);
    fs::remove(layout_file);
    const Result result = RunMosaicaMap("--learn --frames 300 --key 20:" + std::string(c.right_key) + ":200 '" +
                                        snapshot.string() + "' '" + picture.string() + "'");
    ASSERT_EQ(result.status, 0) << result.output;

    // The top row of the game's grid, in the learned numbering: the start room, then each room to
    // the right of the one before.
    EXPECT_EQ(ReadLayoutFile(layout_file), (Layout{{0, 1, 2}})) << result.output;
    unsigned frames[3] = {0, 0, 0};
    ASSERT_TRUE(ReadTopRowRooms(result.output, frames)) << result.output;
    EXPECT_LT(frames[0], 20u);  // shown as soon as it is drawn, before the walk began
    EXPECT_GT(frames[1], 20u);
    EXPECT_GT(frames[2], frames[1]);
    EXPECT_LT(frames[2], 220u);  // while the key was held
    int width = 0, height = 0, channels = 0;
    stbi_uc* pixels = stbi_load(picture.c_str(), &width, &height, &channels, 3);
    ASSERT_NE(pixels, nullptr) << stbi_failure_reason();
    stbi_image_free(pixels);
    EXPECT_EQ(width, 3 * 256 + 2 * 8);
    EXPECT_EQ(height, 192);
  }
  EXPECT_FALSE(fs::exists(test_env::UserDataFolder() / "learned"));
  EXPECT_FALSE(fs::exists(test_env::UserDataFolder() / "layouts"));
}

// The picture file as rows of RGB pixels, with its size.
struct Picture {
  int width = 0, height = 0;
  std::vector<stbi_uc> pixels;
};

Picture ReadPicture(const fs::path& file) {
  Picture picture;
  int channels = 0;
  stbi_uc* pixels = stbi_load(file.c_str(), &picture.width, &picture.height, &channels, 3);
  if (!pixels) return picture;
  picture.pixels.assign(pixels, pixels + static_cast<size_t>(picture.width) * picture.height * 3);
  stbi_image_free(pixels);
  return picture;
}

// A tape whose loader calls routines of the Sinclair ROM, on the free OpenSE ROM the program
// ships: refused with the message that names scripts/get-roms, as a title and with --learn; no
// picture, nothing kept or learned.
TEST(MosaicaMap, ATapeThatNeedsTheSinclairRomIsRefused) {
  if (!tape_builder::Snap2TzxAvailable()) GTEST_SKIP() << "snap2tzx (fuse-emulator-utils) missing";
  const std::vector<uint8_t> tzx = tape_builder::Snap2Tzx(tape_builder::ShippedGameSnapshot());
  DataFile tape("games/Quartz Caverns.tzx", tzx);
  const fs::path loose = test_env::Home() / "loose game.tzx";
  std::ofstream(loose, std::ios::binary)
      .write(reinterpret_cast<const char*>(tzx.data()), static_cast<std::streamsize>(tzx.size()));
  const fs::path picture = test_env::Home() / "refused.png";
  struct Case {
    std::string arguments, name;
  };
  const Case cases[] = {
      {"--frames 20 'Quartz Caverns' '" + picture.string() + "'", "Quartz Caverns.tzx"},
      {"--learn --frames 20 '" + loose.string() + "' '" + picture.string() + "'", "loose game.tzx"},
  };
  for (const Case& c : cases) {
    const Result result = RunMosaicaMap(c.arguments);
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_EQ(result.output, "mosaica-map: " + c.name +
                                 " did not load on the free OpenSE ROM: its loader needs the Sinclair ROM (run "
                                 "scripts/get-roms)\n");
    EXPECT_FALSE(fs::exists(picture));
    for (const char* folder : {"cache", "learned", "layouts"}) {
      EXPECT_FALSE(fs::exists(test_env::UserDataFolder() / folder)) << folder;
    }
  }
}

// --learn takes a tape as it takes a snapshot: a synthetic game's snapshot made into a tape by
// snap2tzx (its turbo loader no one here wrote) is loaded first, on the Sinclair ROM a user has put
// into the per-user folder (snap2tzx's loader calls routines of that ROM), and learned into the
// same map as from the snapshot itself: the same rooms in the same cells, each room's picture the
// game's (not the loader's screen); the loading frames are not among those run, and nothing is
// written to the per-user folder.
TEST(MosaicaMap, LearnTakesATape) {
  if (!tape_builder::Snap2TzxAvailable()) GTEST_SKIP() << "snap2tzx (fuse-emulator-utils) missing";
  const std::vector<uint8_t> sna = LearnGameSnapshot(LearnGame::kFlip).Build48K();
  const fs::path snapshot = test_env::Home() / "flip game.sna";
  const fs::path tape = test_env::Home() / "flip game.tzx";
  const std::vector<uint8_t> tzx = tape_builder::Snap2Tzx(sna);
  std::ofstream(snapshot, std::ios::binary)
      .write(reinterpret_cast<const char*>(sna.data()), static_cast<std::streamsize>(sna.size()));
  std::ofstream(tape, std::ios::binary)
      .write(reinterpret_cast<const char*>(tzx.data()), static_cast<std::streamsize>(tzx.size()));
  const std::vector<uint8_t> rom = tape_builder::SinclairRom("48.rom");
  fs::create_directories(test_env::UserDataFolder());
  const fs::path user_rom = test_env::UserDataFolder() / "48.rom";
  std::ofstream(user_rom, std::ios::binary)
      .write(reinterpret_cast<const char*>(rom.data()), static_cast<std::streamsize>(rom.size()));

  const fs::path from_snapshot = test_env::OutputFolder() / "mosaica_map_learned_from_snapshot.png";
  const fs::path from_tape = test_env::OutputFolder() / "mosaica_map_learned_from_tape.png";
  const std::string script = "--learn --frames 300 --key 20:P:200 '";
  const Result reference = RunMosaicaMap(script + snapshot.string() + "' '" + from_snapshot.string() + "'");
  ASSERT_EQ(reference.status, 0) << reference.output;
  const Result result = RunMosaicaMap(script + tape.string() + "' '" + from_tape.string() + "'");
  fs::remove(user_rom);
  ASSERT_EQ(result.status, 0) << result.output;
  fs::path layout_file = from_tape;
  layout_file.replace_extension(".txt");
  EXPECT_EQ(ReadLayoutFile(layout_file), (Layout{{0, 1, 2}})) << result.output;
  unsigned frames[3] = {0, 0, 0};
  ASSERT_TRUE(ReadTopRowRooms(result.output, frames)) << result.output;
  EXPECT_LT(frames[0], 20u);  // the loading frames are not counted: play starts at frame 0
  EXPECT_GT(frames[1], 20u);
  EXPECT_LT(frames[2], 220u);
  // Each room shows the game's own picture of it: the two maps differ at most where the player
  // and the enemy stood when each room's state was taken (a tape's game starts a few frames on).
  const Picture want = ReadPicture(from_snapshot), got = ReadPicture(from_tape);
  ASSERT_EQ(got.width, want.width);
  ASSERT_EQ(got.height, want.height);
  ASSERT_FALSE(got.pixels.empty());
  size_t differing = 0;
  for (size_t i = 0; i < got.pixels.size(); i += 3) {
    differing += got.pixels[i] != want.pixels[i] || got.pixels[i + 1] != want.pixels[i + 1] ||
                 got.pixels[i + 2] != want.pixels[i + 2];
  }
  EXPECT_LT(differing, got.pixels.size() / 3 / 50) << "of " << got.pixels.size() / 3 << " pixels";
  // Nothing kept: not the tape's state, nor what was learned.
  for (const char* folder : {"cache", "learned", "layouts"}) {
    EXPECT_FALSE(fs::exists(test_env::UserDataFolder() / folder)) << folder;
  }
}

}  // namespace
