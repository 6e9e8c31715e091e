// Data folders on real folders: the per-user folder (redirected into a temporary directory) and
// the "data" folder next to this test program.
#include "app/data_files.h"

#include <SDL3/SDL_filesystem.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "support/error_of.h"
#include "support/test_env.h"

namespace fs = std::filesystem;

namespace {

// Builds both data folders on disk for each test and deletes them afterwards, so lookups run
// against real files. Tests put files of the same name into either folder and then check which one
// is found or listed. The members hold the two roots: the redirected per-user folder, and "data"
// beside the test program.
class DataFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    user = test_env::UserDataFolder();
    exe = fs::path(SDL_GetBasePath()) / "data";
    // A leftover folder could add files to the lookups, so the test body is skipped. TearDown
    // still runs after this failure and removes the folder, which lets the next test start.
    ASSERT_FALSE(fs::exists(exe)) << "leftover " << exe;
    fs::create_directories(user);
    fs::create_directories(exe);
  }
  void TearDown() override {
    fs::remove_all(user);
    fs::remove_all(exe);
  }
  // Binary mode keeps NUL and newline bytes as given. The temporary stream closes at the end of
  // its statement, so the file is complete when this returns.
  static void Write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  fs::path user, exe;
};

TEST_F(DataFilesTest, FoldersArePerUserThenExecutableThenItsParentThenTheInstalledShare) {
  std::vector<fs::path> folders = DataFolders();
  ASSERT_EQ(folders.size(), 4u);
  EXPECT_EQ(folders[0], user);
  EXPECT_EQ(folders[1], exe);
  // Two steps up: from /x/bin/data to /x/bin, then to /x, the folder above the program's own.
  fs::path parent = exe.parent_path().parent_path();
  // Compared in canonical form because the same folder can be spelt in different ways; the weak
  // form also accepts a folder that does not exist.
  EXPECT_EQ(fs::weakly_canonical(folders[2]), fs::weakly_canonical(parent / "data"));
  EXPECT_EQ(fs::weakly_canonical(folders[3]), fs::weakly_canonical(parent / "share" / "mosaica"));
}

// The per-user folder for one set of environment variables, each case in a fresh temporary HOME
// with no desktop files unless the case writes a user-dirs file. "~" in a value stands for that
// HOME. The test program's own redirection is put back afterwards.
struct UserDirsCase {
  // Shown with a failure through SCOPED_TRACE, as all cases share one loop.
  const char* name;
  std::optional<std::string> documents_variable;  // XDG_DOCUMENTS_DIR in the environment
  std::optional<std::string> config_home;         // XDG_CONFIG_HOME; unset when none
  // Independent of config_home, so a case can put the file where it must not be read.
  std::optional<std::string> user_dirs_file;      // where the user-dirs file goes, and its text
  std::string user_dirs_text;
  std::string expected;  // the per-user folder
};

// Keeps the process-wide environment from leaking into other tests: SetUp stores each variable
// that a case changes, and TearDown restores it even when the test stops at a failed ASSERT.
class UserFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kVariables) {
      const char* value = std::getenv(name);
      // Copied into a string, since later changes to the environment may invalidate getenv's
      // pointer. An unset variable is stored as nullopt, distinct from an empty one.
      saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
    }
  }
  void TearDown() override {
    for (size_t i = 0; i < std::size(kVariables); ++i) Set(kVariables[i], saved_[i]);
  }
  // No value removes the variable, while "" sets it to empty; the case of the empty variable
  // depends on that difference.
  static void Set(const char* name, const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  static constexpr const char* kVariables[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DOCUMENTS_DIR"};
  // Parallel to kVariables: entry i is the earlier value of name i.
  std::vector<std::optional<std::string>> saved_;
};

TEST_F(UserFolderTest, FollowsTheEnvironmentThenTheUserDirsFileThenHomeDocuments) {
  const UserDirsCase cases[] = {
      {"no desktop files at all", {}, {}, {}, "", "~/Documents/Mosaica"},
      {"the environment wins over the file",
       "~/Env Docs",
       {},
       "~/.config/user-dirs.dirs",
       "XDG_DOCUMENTS_DIR=\"$HOME/File Docs\"\n",
       "~/Env Docs/Mosaica"},
      {"an empty variable is no value", "", {}, {}, "", "~/Documents/Mosaica"},
      {"a relative variable is no value", "Docs", {}, {}, "", "~/Documents/Mosaica"},
      {"the default config folder, $HOME expanded",
       {},
       {},
       "~/.config/user-dirs.dirs",
       "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
       "XDG_DOCUMENTS_DIR=\"$HOME/Papiers\"\n",
       "~/Papiers/Mosaica"},
      {"XDG_CONFIG_HOME, an absolute path with escapes",
       {},
       "~/conf",
       "~/conf/user-dirs.dirs",
       "  XDG_DOCUMENTS_DIR = \"~/My \\\"Docs\\\"\"\n",
       "~/My \"Docs\"/Mosaica"},
      {"the file of XDG_CONFIG_HOME, not the default one",
       {},
       "~/conf",
       "~/.config/user-dirs.dirs",
       "XDG_DOCUMENTS_DIR=\"$HOME/Elsewhere\"\n",
       "~/Documents/Mosaica"},
      {"a relative XDG_CONFIG_HOME is ignored",
       {},
       "conf",
       "~/.config/user-dirs.dirs",
       "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n",
       "~/Docs/Mosaica"},
      {"a file without the entry",
       {},
       {},
       "~/.config/user-dirs.dirs",
       "XDG_MUSIC_DIR=\"$HOME/Music\"\n",
       "~/Documents/Mosaica"},
      {"malformed entries are skipped, the last good one counts",
       {},
       {},
       "~/.config/user-dirs.dirs",
       "XDG_DOCUMENTS_DIR=\"$HOME/First\"\nXDG_DOCUMENTS_DIR=\"relative\"\nXDG_DOCUMENTS_DIR=\"$HOME/open\n"
       "XDG_DOCUMENTS_DIRS=\"$HOME/Other\"\n#XDG_DOCUMENTS_DIR=\"$HOME/Commented\"\n",
       "~/First/Mosaica"},
      {"$HOME itself", {}, {}, "~/.config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME\"\n", "~/Mosaica"},
      // As the shell that sources the file would see it: each line sets the variable again.
      {"several good entries: the last one counts",
       {},
       {},
       "~/.config/user-dirs.dirs",
       "XDG_DOCUMENTS_DIR=\"$HOME/First\"\nXDG_DOCUMENTS_DIR=\"/elsewhere/Second\"\nXDG_DOCUMENTS_DIR=\"$HOME/Third\"\n"
       "XDG_DOCUMENTS_DIR=\"relative\"\n",
       "~/Third/Mosaica"},
  };
  for (const UserDirsCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string pattern = (fs::temp_directory_path() / "mosaica-home-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path home = pattern;
    auto at_home = [&](std::string text) {
      for (size_t at; (at = text.find('~')) != std::string::npos;) text.replace(at, 1, home.string());
      return text;
    };
    Set("HOME", home.string());
    Set("XDG_CONFIG_HOME", c.config_home ? std::optional<std::string>(at_home(*c.config_home)) : std::nullopt);
    Set("XDG_DOCUMENTS_DIR",
        c.documents_variable ? std::optional<std::string>(at_home(*c.documents_variable)) : std::nullopt);
    if (c.user_dirs_file) {
      fs::path file = at_home(*c.user_dirs_file);
      fs::create_directories(file.parent_path());
      std::ofstream(file, std::ios::binary) << at_home(c.user_dirs_text);
    }

    std::optional<fs::path> user = UserDataFolder();
    ASSERT_TRUE(user.has_value());
    EXPECT_EQ(*user, fs::path(at_home(c.expected)));
    std::vector<fs::path> folders = DataFolders();
    ASSERT_FALSE(folders.empty());
    EXPECT_EQ(folders.front(), *user);
    // The folder need not exist yet: the user makes it, or the layout writer does.
    EXPECT_FALSE(fs::exists(*user));
    fs::remove_all(home);
  }
}

// A HOME that is not an absolute path names no folder anyone could find again (it would move with
// the working folder): there is no per-user folder then, and the search starts beside the program.
// An empty HOME falls back to the password database's home.
TEST_F(UserFolderTest, ARelativeHomeIsNotUsed) {
  Set("XDG_DOCUMENTS_DIR", std::nullopt);
  Set("XDG_CONFIG_HOME", std::nullopt);
  for (const char* home : {"relative/home", "home", "./"}) {
    SCOPED_TRACE(home);
    Set("HOME", home);
    EXPECT_EQ(UserDataFolder(), std::nullopt);
    const std::vector<fs::path> folders = DataFolders();
    ASSERT_FALSE(folders.empty());
    for (const fs::path& folder : folders) EXPECT_TRUE(folder.is_absolute()) << folder;
  }
  Set("HOME", "");
  const std::optional<fs::path> fallback = UserDataFolder();
  ASSERT_TRUE(fallback.has_value());
  EXPECT_TRUE(fallback->is_absolute()) << *fallback;
}

TEST_F(DataFilesTest, PerUserFolderShadowsTheExecutablesAndDirectoriesCount) {
  Write(user / "roms" / "48.rom", "user");
  Write(exe / "roms" / "48.rom", "exe");
  fs::create_directories(exe / "games");
  // Both folders hold this name, and the per-user one comes earlier in DataFolders.
  EXPECT_EQ(FindDataFile("roms/48.rom"), user / "roms/48.rom");
  EXPECT_EQ(FindDataFile("games"), exe / "games");
  std::vector<uint8_t> bytes = ReadFile(FindDataFile("roms/48.rom"));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "user");
}

TEST_F(DataFilesTest, MissingNameComesBackUnchangedAndReadingNamesItsLastComponent) {
  EXPECT_EQ(FindDataFile("nowhere/at/all.rom"), fs::path("nowhere/at/all.rom"));
  // The failed lookup raises no error of its own; ReadFile throws when given the unchanged name.
  EXPECT_EQ(ErrorOf<std::runtime_error>([] { ReadFile(FindDataFile("nowhere/at/all.rom")); }), "missing all.rom");
}

TEST_F(DataFilesTest, EmptyFileReadsAsNoBytes) {
  Write(user / "empty.bin", "");
  EXPECT_TRUE(ReadFile(user / "empty.bin").empty());
  // The explicit length 3 keeps the leading NUL, which would otherwise end the string at once.
  Write(user / "bytes.bin", std::string("\0\x01\xff", 3));
  EXPECT_EQ(ReadFile(user / "bytes.bin"), (std::vector<uint8_t>{0, 1, 255}));
}

// Of five files written, three are listed: the second same.sna is hidden and inner.sna lies in a
// subfolder. A.sna and a.sna both stay, because names differing in case are different names.
TEST_F(DataFilesTest, ListingHidesLaterFilesOfTheSameNameAndSkipsSubfolders) {
  Write(user / "listing" / "A.sna", "u");
  Write(user / "listing" / "same.sna", "u");
  Write(exe / "listing" / "a.sna", "e");
  Write(exe / "listing" / "same.sna", "e");
  Write(exe / "listing" / "JSW48" / "inner.sna", "e");
  std::vector<fs::path> files = ListDataFiles("listing");
  std::vector<std::string> names;
  for (const fs::path& f : files) names.push_back(f.string());
  // Only the copied names are sorted, as the order within a folder is not fixed; files keeps its
  // order for the check of the last entry below.
  std::sort(names.begin(), names.end());
  std::vector<std::string> expected{(user / "listing/A.sna").string(), (user / "listing/same.sna").string(),
                                    (exe / "listing/a.sna").string()};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
  // The per-user folder's files come first.
  EXPECT_EQ(files.size(), 3u);
  // The executable's folder contributes just one file, so finding it last proves that both
  // per-user files precede it.
  EXPECT_EQ(files.back(), exe / "listing/a.sna");
  EXPECT_TRUE(ListDataFiles("no-such-folder").empty());
}

}  // namespace
