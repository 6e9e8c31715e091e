// Data folders on real folders: the per-user folder (redirected into a temporary directory) and
// the "data" folder next to this test program.
#include "app/data_files.h"

#include <SDL3/SDL_filesystem.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "support/test_env.h"

namespace fs = std::filesystem;

namespace {

class DataFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    user = test_env::UserDataFolder();
    exe = fs::path(SDL_GetBasePath()) / "data";
    ASSERT_FALSE(fs::exists(exe)) << "leftover " << exe;
    fs::create_directories(user);
    fs::create_directories(exe);
  }
  void TearDown() override {
    fs::remove_all(user);
    fs::remove_all(exe);
  }
  static void Write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  fs::path user, exe;
};

TEST_F(DataFilesTest, FoldersArePerUserThenExecutableThenItsParent) {
  std::vector<fs::path> folders = DataFolders();
  ASSERT_EQ(folders.size(), 3u);
  EXPECT_EQ(folders[0], user);
  EXPECT_EQ(folders[1], exe);
  EXPECT_EQ(fs::weakly_canonical(folders[2]), fs::weakly_canonical(exe.parent_path().parent_path() / "data"));
}

TEST_F(DataFilesTest, PerUserFolderShadowsTheExecutablesAndDirectoriesCount) {
  Write(user / "roms" / "48.rom", "user");
  Write(exe / "roms" / "48.rom", "exe");
  fs::create_directories(exe / "games");
  EXPECT_EQ(FindDataFile("roms/48.rom"), user / "roms/48.rom");
  EXPECT_EQ(FindDataFile("games"), exe / "games");
  std::vector<uint8_t> bytes = ReadFile(FindDataFile("roms/48.rom"));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "user");
}

TEST_F(DataFilesTest, MissingNameComesBackUnchangedAndReadingNamesItsLastComponent) {
  EXPECT_EQ(FindDataFile("nowhere/at/all.rom"), fs::path("nowhere/at/all.rom"));
  try {
    ReadFile(FindDataFile("nowhere/at/all.rom"));
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "missing all.rom");
  }
}

TEST_F(DataFilesTest, EmptyFileReadsAsNoBytes) {
  Write(user / "empty.bin", "");
  EXPECT_TRUE(ReadFile(user / "empty.bin").empty());
  Write(user / "bytes.bin", std::string("\0\x01\xff", 3));
  EXPECT_EQ(ReadFile(user / "bytes.bin"), (std::vector<uint8_t>{0, 1, 255}));
}

TEST_F(DataFilesTest, ListingHidesLaterFilesOfTheSameNameAndSkipsSubfolders) {
  Write(user / "listing" / "A.sna", "u");
  Write(user / "listing" / "same.sna", "u");
  Write(exe / "listing" / "a.sna", "e");
  Write(exe / "listing" / "same.sna", "e");
  Write(exe / "listing" / "JSW48" / "inner.sna", "e");
  std::vector<fs::path> files = ListDataFiles("listing");
  std::vector<std::string> names;
  for (const fs::path& f : files) names.push_back(f.string());
  std::sort(names.begin(), names.end());
  std::vector<std::string> expected{(user / "listing/A.sna").string(), (user / "listing/same.sna").string(),
                                    (exe / "listing/a.sna").string()};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
  // The per-user folder's files come first.
  EXPECT_EQ(files.size(), 3u);
  EXPECT_EQ(files.back(), exe / "listing/a.sna");
  EXPECT_TRUE(ListDataFiles("no-such-folder").empty());
}

}  // namespace
