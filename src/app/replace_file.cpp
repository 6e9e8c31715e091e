// Files written through a temporary renamed into place.
#include "app/replace_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

// Content reaches its final name only after it was written, flushed, synced and closed under a
// temporary one; failures along the way meet in one cleanup lambda.
ReplaceFileCalls replace_file_calls{::fsync, std::rename};

namespace {

std::runtime_error CannotWrite(const fs::path& path, const std::string& reason) {
  return std::runtime_error("cannot write " + path.string() + ": " + reason);
}

}  // namespace

void CreateFolders(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  // Tests the error code, not the return value, which is also false when the folder already
  // exists.
  if (ec) throw CannotWrite(folder, ec.message());
}

void ReplaceFile(const fs::path& path, const std::function<void(std::FILE*)>& write) {
  fs::path temporary = path;
  // Same folder, since a rename cannot cross file systems.
  temporary += ".tmp" + std::to_string(::getpid());
  std::FILE* file = std::fopen(temporary.c_str(), "wb");
  if (!file) {
    // Kept at once: the path work below may overwrite errno.
    const int error = errno;
    const fs::path folder = path.parent_path();
    std::error_code ec;
    if ((error == ENOENT || error == ENOTDIR) && !folder.empty() && !fs::is_directory(folder, ec)) {
      throw CannotWrite(path, "no folder " + folder.string());
    }
    throw CannotWrite(path, std::strerror(error));
  }
  auto fail = [&](const std::string& reason) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    throw CannotWrite(path, reason);
  };
  try {
    write(file);
  } catch (const std::exception& e) {
    // Closed before `fail` removes it; `fail` always throws, so the flush below is not reached.
    std::fclose(file);
    fail(e.what());
  }
  errno = 0;
  // fflush empties the stdio buffer first, since fsync sees only what the kernel holds.
  if (std::fflush(file) != 0 || replace_file_calls.sync(::fileno(file)) != 0) {
    const int error = errno;
    std::fclose(file);
    fail(std::strerror(error));
  }
  // Even a failed fclose ends the stream, so it is not closed again.
  if (std::fclose(file) != 0) fail(std::strerror(errno));
  if (replace_file_calls.rename(temporary.c_str(), path.c_str()) != 0) fail(std::strerror(errno));
}
