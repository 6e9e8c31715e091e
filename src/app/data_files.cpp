// Data folders and file reading.
#include "app/data_files.h"

#include <SDL3/SDL_filesystem.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <unordered_set>

#if !defined(_WIN32) && !defined(__APPLE__)
#include <pwd.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

// Existence that tells "not there" apart from "cannot tell", which is an error.
bool Exists(const fs::path& path, const char* operation) {
  // An entry that is absent, or whose path runs through a plain file, may set the error code too,
  // so those two codes are let through and end as false. Anything else, such as a denied folder,
  // throws with `operation` in the message. The status follows links, so a dangling link counts as
  // absent.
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
  // When the file system cannot resolve the path, the fallback works on the text alone: made
  // absolute, with "." and ".." folded but links left in place.
  return ec ? fs::absolute(path).lexically_normal() : resolved;
}

#if !defined(_WIN32) && !defined(__APPLE__)

// $HOME, or the password database's home when HOME is unset or empty; none unless absolute.
std::optional<fs::path> HomeFolder() {
  const char* home = std::getenv("HOME");
  std::string found = home ? home : "";
  // Only an unset or empty HOME leads to the password database; a relative HOME is kept and then
  // rejected below.
  if (found.empty()) {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when it has no fixed size to suggest, hence the fallback size.
    std::string buffer(size > 0 ? static_cast<size_t>(size) : 16384, '\0');
    passwd entry{};
    passwd* result = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result && result->pw_dir) {
      // `pw_dir` points into `buffer`, so the text is copied out before the buffer goes out of
      // scope.
      found = result->pw_dir;
    }
  }
  fs::path path(found);
  if (found.empty() || !path.is_absolute()) return std::nullopt;
  return path;
}

// A leading "$HOME" replaced by the home folder; only absolute results count.
std::optional<fs::path> ExpandHome(std::string_view value, const fs::path& home) {
  constexpr std::string_view kHome = "$HOME";
  // The name must end there or be followed by a slash: "$HOME/x" expands, while "$HOMEwork" falls
  // through and is refused as relative.
  if (value.starts_with(kHome) && (value.size() == kHome.size() || value[kHome.size()] == '/')) {
    value.remove_prefix(kHome.size());
    while (value.starts_with('/')) value.remove_prefix(1);
    // All leading slashes had to go first, because joining with an absolute path such as "/x"
    // would discard `home`. "$HOME" and "$HOME/" both give the home folder itself.
    return value.empty() ? home : home / fs::path(value);
  }
  fs::path path{std::string(value)};
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

// The XDG_DOCUMENTS_DIR entry of a user-dirs file: lines of the form XDG_DOCUMENTS_DIR="$HOME/x"
// or "/x", with backslash escapes inside the quotes and # comments. The last valid entry counts.
std::optional<fs::path> UserDirsDocuments(const fs::path& file, const fs::path& home) {
  // A file that cannot be opened yields no lines, so the result is simply none.
  std::ifstream in(file, std::ios::binary);
  std::optional<fs::path> found;
  constexpr std::string_view kName = "XDG_DOCUMENTS_DIR";
  for (std::string line; std::getline(in, line);) {
    std::string_view rest = line;
    auto skip_blanks = [&] {
      while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    };
    skip_blanks();
    if (!rest.starts_with(kName)) continue;
    rest.remove_prefix(kName.size());
    skip_blanks();
    // Requiring "=" here also turns away longer names that merely begin with `kName`.
    if (!rest.starts_with('=')) continue;
    rest.remove_prefix(1);
    skip_blanks();
    if (!rest.starts_with('"')) continue;
    rest.remove_prefix(1);
    std::string value;
    bool closed = false;
    for (size_t i = 0; i < rest.size(); ++i) {
      if (rest[i] == '"') {
        closed = true;
        break;
      }
      // Skipping the backslash takes the next character literally, so an escaped quote joins the
      // value instead of closing it.
      if (rest[i] == '\\' && i + 1 < rest.size()) ++i;
      value += rest[i];
    }
    if (!closed) continue;
    // An entry that ExpandHome refuses leaves an earlier valid one in `found`.
    if (std::optional<fs::path> path = ExpandHome(value, home)) found = std::move(path);
  }
  return found;
}

// The user's documents folder by the XDG convention.
std::optional<fs::path> DocumentsFolder() {
  std::optional<fs::path> home = HomeFolder();
  if (!home) return std::nullopt;
  const char* variable = std::getenv("XDG_DOCUMENTS_DIR");
  if (variable && *variable) {
    // A relative value is not final: the search goes on to the user-dirs file.
    if (std::optional<fs::path> path = ExpandHome(variable, *home)) return path;
  }
  const char* config = std::getenv("XDG_CONFIG_HOME");
  fs::path config_home = config && *config && fs::path(config).is_absolute() ? fs::path(config) : *home / ".config";
  if (std::optional<fs::path> path = UserDirsDocuments(config_home / "user-dirs.dirs", *home)) return path;
  return *home / "Documents";
}

#else

std::optional<fs::path> DocumentsFolder() {
  if (const char* documents = SDL_GetUserFolder(SDL_FOLDER_DOCUMENTS)) return fs::path(documents);
  return std::nullopt;
}

#endif

}  // namespace

std::optional<fs::path> UserDataFolder() {
  std::optional<fs::path> documents = DocumentsFolder();
  if (!documents) return std::nullopt;
  return *documents / "Mosaica";
}

std::vector<fs::path> DataFolders() {
  std::vector<fs::path> folders;
  if (std::optional<fs::path> user = UserDataFolder()) folders.push_back(std::move(*user));
  if (const char* base = SDL_GetBasePath()) {
    // A copy, since the text is cut down in place: "/opt/m/bin/" gives "/opt/m/bin/data" first,
    // then shrinks to "/opt/m" for the two folders after it. A parent that is the root stays "/".
    std::string base_path = base;
    folders.push_back(fs::path(base_path) / "data");
    // The parent: drop trailing separators, the last component and the separators before it.
    while (!base_path.empty() && base_path.back() == '/') base_path.pop_back();
    while (!base_path.empty() && base_path.back() != '/') base_path.pop_back();
    while (base_path.size() > 1 && base_path.back() == '/') base_path.pop_back();
    folders.push_back(fs::path(base_path) / "data");
    // An installed program (bin/mosaica) keeps its shipped data in share/mosaica beside bin.
    folders.push_back(fs::path(base_path) / "share" / "mosaica");
  }
  return folders;
}

fs::path FindDataFile(const std::string& relative_name) {
  for (const fs::path& folder : DataFolders()) {
    fs::path candidate = folder / relative_name;
    if (Exists(candidate, "exists")) return candidate;
  }
  // The unchanged name is then taken relative to the current directory, so a missing file normally
  // surfaces when the caller opens it.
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
    // Keys are relative to this base, so it must be resolved the same way as the entries;
    // otherwise a link in the folder's own path would make equal names differ.
    fs::path base = Resolved(folder);
    fs::directory_iterator it(dir, ec);
    if (ec) throw fs::filesystem_error("directory_iterator::directory_iterator", dir, ec);
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) throw fs::filesystem_error("directory_iterator::directory_iterator", dir, ec);
      const fs::directory_entry& entry = *it;
      fs::file_status link_status = entry.symlink_status(ec);
      // A file deleted while the listing runs is skipped rather than treated as an error.
      if (ec && ec != std::errc::no_such_file_or_directory) {
        throw fs::filesystem_error("directory_entry::status", entry.path(), ec);
      }
      if (ec || !fs::is_regular_file(link_status)) continue;  // links and folders are skipped
      std::string key = Resolved(entry.path()).lexically_relative(base).generic_string();
      // Folders come in priority order, so the first to insert a key wins. The path returned is
      // the unresolved one.
      if (keys.insert(key).second) result.push_back(entry.path());
    }
    // A failed increment turns the iterator into the end iterator, which leaves the loop, so the
    // error has to be checked again here.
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
  // With a limit of 1025, a 5000-byte file gives 1025 bytes, enough for a caller that accepts at
  // most 1024 to refuse it.
  std::vector<uint8_t> bytes(static_cast<size_t>(std::min(size, max_bytes)), 0);
  if (!bytes.empty()) file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bytes;  // a short read leaves the rest zero
}
