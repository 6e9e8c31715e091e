// Runs snapconv on temporary files.
#include "support/snapconv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "support/test_env.h"

namespace fs = std::filesystem;

namespace snapconv {

// Convert hands bytes to the external program through two files under the test process's temporary
// home: it writes the input, runs the command in a shell, reads the output back and deletes both.
bool Available() { return std::string(MOSAICA_SNAPCONV).size() > 0 && fs::exists(MOSAICA_SNAPCONV); }

std::vector<uint8_t> Convert(const std::vector<uint8_t>& snapshot, const std::string& extension,
                             const std::string& from_extension) {
  static int counter = 0;
  const fs::path folder = test_env::Home() / "snapconv";
  fs::create_directories(folder);
  // Numbered names keep calls in one process apart: the first might use 1-in.sna and 1-out.z80.
  const std::string base = std::to_string(++counter);
  const fs::path in = folder / (base + "-in" + from_extension);
  const fs::path out = folder / (base + "-out" + extension);
  // The stream is a temporary, so the file is flushed and closed when this statement ends, before
  // snapconv opens it.
  std::ofstream(in, std::ios::binary)
      .write(reinterpret_cast<const char*>(snapshot.data()), static_cast<std::streamsize>(snapshot.size()));
  // It warns on stderr about what a format cannot hold (the border, say); only failure matters.
  const std::string command =
      std::string("'") + MOSAICA_SNAPCONV + "' '" + in.string() + "' '" + out.string() + "' 2>/dev/null";
  const int status = std::system(command.c_str());
  // EXPECT rather than ASSERT, which cannot return from a non-void function: a failure is
  // recorded, and the files are still removed.
  EXPECT_EQ(status, 0) << command;
  std::ifstream file(out, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_FALSE(bytes.empty()) << "snapconv wrote nothing to " << out;
  fs::remove(in);
  fs::remove(out);
  return bytes;
}

}  // namespace snapconv
