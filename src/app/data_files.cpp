// Data folders and file reading.
#include "app/data_files.h"

#include <SDL3/SDL_filesystem.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <unordered_set>

namespace fs = std::filesystem;

namespace {

// Existence that tells "not there" apart from "cannot tell", which is an error.
bool Exists(const fs::path& path, const char* operation) {
  std::error_code ec;
  fs::file_status status = fs::status(path, ec);
  if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory) {
    throw fs::filesystem_error(operation, path, ec);
  }
  return fs::exists(status);
}

// Resolves as much of the path as exists, so that "." , ".." and links do not change keys.
fs::path Resolved(const fs::path& path) {
  std::error_code ec;
  fs::path resolved = fs::weakly_canonical(path, ec);
  return ec ? fs::absolute(path).lexically_normal() : resolved;
}

}  // namespace

std::vector<fs::path> DataFolders() {
  std::vector<fs::path> folders;
  if (const char* documents = SDL_GetUserFolder(SDL_FOLDER_DOCUMENTS)) {
    folders.push_back(fs::path(documents) / "Mosaica");
  }
  if (const char* base = SDL_GetBasePath()) {
    std::string base_path = base;
    folders.push_back(fs::path(base_path) / "data");
    // The parent: drop trailing separators, the last component and the separators before it.
    while (!base_path.empty() && base_path.back() == '/') base_path.pop_back();
    while (!base_path.empty() && base_path.back() != '/') base_path.pop_back();
    while (base_path.size() > 1 && base_path.back() == '/') base_path.pop_back();
    folders.push_back(fs::path(base_path) / "data");
  }
  return folders;
}

fs::path FindDataFile(const std::string& relative_name) {
  for (const fs::path& folder : DataFolders()) {
    fs::path candidate = folder / relative_name;
    if (Exists(candidate, "exists")) return candidate;
  }
  return fs::path(relative_name);
}

std::vector<fs::path> ListDataFiles(const std::string& relative_folder) {
  std::unordered_set<std::string> keys;
  std::vector<fs::path> result;
  for (const fs::path& folder : DataFolders()) {
    fs::path dir = folder / relative_folder;
    if (!Exists(dir, "exists")) continue;
    std::error_code ec;
    bool is_dir = fs::is_directory(dir, ec);
    if (ec) throw fs::filesystem_error("status", dir, ec);
    if (!is_dir) continue;
    fs::path base = Resolved(folder);
    fs::directory_iterator it(dir, ec);
    if (ec) throw fs::filesystem_error("directory_iterator::directory_iterator", dir, ec);
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) throw fs::filesystem_error("directory_iterator::directory_iterator", dir, ec);
      const fs::directory_entry& entry = *it;
      fs::file_status link_status = entry.symlink_status(ec);
      if (ec && ec != std::errc::no_such_file_or_directory) {
        throw fs::filesystem_error("directory_entry::status", entry.path(), ec);
      }
      if (ec || !fs::is_regular_file(link_status)) continue;  // links and folders are skipped
      std::string key = Resolved(entry.path()).lexically_relative(base).generic_string();
      if (keys.insert(key).second) result.push_back(entry.path());
    }
    if (ec) throw fs::filesystem_error("directory_iterator::directory_iterator", dir, ec);
  }
  return result;
}

std::vector<uint8_t> ReadFile(const fs::path& path) { return ReadFile(path, UINTMAX_MAX); }

std::vector<uint8_t> ReadFile(const fs::path& path, uintmax_t max_bytes) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("missing " + path.filename().string());
  std::error_code ec;
  uintmax_t size = fs::file_size(path, ec);
  if (ec) throw fs::filesystem_error("file_size", path, ec);
  std::vector<uint8_t> bytes(static_cast<size_t>(std::min(size, max_bytes)), 0);
  if (!bytes.empty()) file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bytes;  // a short read leaves the rest zero
}
