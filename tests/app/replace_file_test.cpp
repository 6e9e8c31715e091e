// Replacing a file through a temporary on a real file system: the new content under the name only
// once it is on disk, and every failure (a folder in the way, no folder, the flush to disk or the
// rename refused) leaves the old file as it was, no temporary behind, and names the path.
#include "app/replace_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/error_of.h"
#include "support/test_env.h"

namespace fs = std::filesystem;

namespace {

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    names.push_back(entry.path().lexically_relative(folder).string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The system's own calls, as they were before any test replaced them.
const ReplaceFileCalls& Real() {
  static const ReplaceFileCalls real = replace_file_calls;
  return real;
}

void WriteNew(const fs::path& path) {
  ReplaceFile(path, [](std::FILE* file) { std::fputs("new", file); });
}

class ReplaceFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Real();
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::ofstream(file) << "old";
  }
  void TearDown() override {
    replace_file_calls = Real();
    fs::remove_all(folder);
  }
  const fs::path folder = test_env::Home() / "replace";
  const fs::path file = folder / "layout.txt";
};

TEST_F(ReplaceFileTest, TheNewContentTakesTheNameAndNothingElseStays) {
  WriteNew(file);
  EXPECT_EQ(ReadText(file), "new");
  EXPECT_EQ(Names(folder), std::vector<std::string>{"layout.txt"});
  // A new file in an existing folder.
  WriteNew(folder / "fresh.txt");
  EXPECT_EQ(ReadText(folder / "fresh.txt"), "new");
}

// Each way the write can fail: the error names the path, the old file is untouched, no temporary
// is left and no folder made.
TEST_F(ReplaceFileTest, AFailureAnywhereLeavesTheOldFileAndSaysWhichPath) {
  struct Case {
    const char* what;
    fs::path path;
    std::function<void()> arrange;
    std::string reason;
  };
  auto refuse_sync = [] { replace_file_calls.sync = [](int) { return errno = EIO, -1; }; };
  auto refuse_rename = [] { replace_file_calls.rename = [](const char*, const char*) { return errno = EXDEV, -1; }; };
  const fs::path in_the_way = folder / "in the way";
  const Case cases[] = {
      // A real rename that fails: the name is a folder with something in it.
      {"a folder under the name", in_the_way, [&] { std::ofstream(in_the_way / "inside") << "x"; }, "Is a directory"},
      {"no folder", folder / "gone" / "x.txt", [] {}, "no folder " + (folder / "gone").string()},
      {"a file for a folder", file / "x.txt", [] {}, "no folder " + file.string()},
      {"the flush to disk refused", file, refuse_sync, std::strerror(EIO)},
      {"the rename refused", file, refuse_rename, std::strerror(EXDEV)},
      {"the content cannot be written", file, [] {}, "disk full"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    fs::create_directories(in_the_way);
    c.arrange();
    const std::vector<std::string> before = Names(folder);
    const std::string error = ErrorOf<std::runtime_error>([&] {
      ReplaceFile(c.path, [&](std::FILE* out) {
        std::fputs("new", out);
        if (c.reason == "disk full") throw std::runtime_error("disk full");
      });
    });
    EXPECT_EQ(error, "cannot write " + c.path.string() + ": " + c.reason);
    EXPECT_EQ(ReadText(file), "old");
    EXPECT_EQ(Names(folder), before);
    replace_file_calls = Real();
  }
}

// The temporary holds all of the new content and is flushed to disk before it is renamed over the
// old file, which until then reads as it was: a crash at any moment leaves one or the other whole.
TEST_F(ReplaceFileTest, TheTemporaryIsOnDiskBeforeItTakesTheName) {
  static std::vector<std::string> calls;
  static fs::path watched;
  calls.clear();
  watched = file;
  replace_file_calls.sync = [](int fd) {
    calls.push_back("sync, the file reads " + ReadText(watched));
    return Real().sync(fd);
  };
  replace_file_calls.rename = [](const char* from, const char* to) {
    calls.push_back("rename " + ReadText(from) + " over " + ReadText(to));
    return Real().rename(from, to);
  };
  WriteNew(file);
  EXPECT_EQ(calls, (std::vector<std::string>{"sync, the file reads old", "rename new over old"}));
  EXPECT_EQ(ReadText(file), "new");
}

}  // namespace
