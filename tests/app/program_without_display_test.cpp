// The real program started where no window can open, as over a connection without a display: it
// says why on standard error, in the words its error box would use, and exits with status 1 at
// once; no box waits for anyone.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/run_program.h"

namespace fs = std::filesystem;

namespace {

// An X display number that no server on this machine answers to.
std::string AbsentDisplay() {
  for (int n = 917;; ++n) {
    const std::string number = std::to_string(n);
    if (fs::exists("/tmp/.X11-unix/X" + number) || fs::exists("/tmp/.X" + number + "-lock")) continue;
    std::string display = ":";
    display += number;
    return display;
  }
}

TEST(ProgramWithoutDisplay, SaysWhyOnStandardErrorAndExitsWithStatusOne) {
  struct Case {
    const char* what;
    std::string environment;  // the arguments of env(1) before the program
  };
  const Case cases[] = {
      {"no display at all", "-u DISPLAY -u WAYLAND_DISPLAY"},
      {"a display no X server answers", "-u WAYLAND_DISPLAY DISPLAY=" + AbsentDisplay()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Standard error alone; a program that waited would be stopped by timeout (status 124).
    const run_program::Result result = run_program::Run("env " + c.environment + " timeout 60 '" +
                                                        MOSAICA_BINARY_DIR + "/mosaica' 2>&1 >/dev/null");
    EXPECT_EQ(result.status, 1);
    const std::string prefix = "mosaica: Failed to initialize SDL: ";
    EXPECT_TRUE(result.output.starts_with(prefix)) << result.output;
    EXPECT_GT(result.output.size(), prefix.size() + 1) << "the reason SDL gives is missing: " << result.output;
    EXPECT_TRUE(result.output.ends_with("\n")) << result.output;
  }
}

}  // namespace
