// Files written through a temporary renamed into place.
#include "app/replace_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

// The content is flushed to disk before the rename, which swaps it in as one step, so `path` names
// either the old file or the complete new one.
void ReplaceFile(const fs::path& path, const std::function<void(std::FILE*)>& write) {
  fs::path temporary = path;
  temporary += ".tmp" + std::to_string(::getpid());
  std::FILE* file = std::fopen(temporary.c_str(), "wb");
  if (!file) throw std::runtime_error(std::strerror(errno));
  // Always throws, so nothing after a call to it runs; a failed removal is ignored to keep the
  // first reason.
  auto fail = [&](const std::string& reason) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    throw std::runtime_error(reason);
  };
  try {
    write(file);
  } catch (const std::exception& e) {
    std::fclose(file);
    fail(e.what());
  }
  errno = 0;
  if (std::fflush(file) != 0 || ::fsync(::fileno(file)) != 0) {
    // Saved first because fclose may overwrite errno.
    const int error = errno;
    std::fclose(file);
    fail(std::strerror(error));
  }
  if (std::fclose(file) != 0) fail(std::strerror(errno));
  std::error_code ec;
  fs::rename(temporary, path, ec);
  if (ec) fail(ec.message());
}
