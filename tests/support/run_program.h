// Runs a shell command line (a program of this build, as a user would start it) and collects what
// it printed and its exit status.
#pragma once

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

namespace run_program {

struct Result {
  int status = -1;     // the exit status, -1 when it did not exit normally
  std::string output;  // what the command line sends to standard output
};

inline Result Run(const std::string& command) {
  Result result;
  std::FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return result;
  std::array<char, 4096> buffer{};
  size_t n = 0;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) result.output.append(buffer.data(), n);
  const int status = pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace run_program
