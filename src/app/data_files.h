// The data folders and every file read the program does: shaders, fonts, ROMs, snapshots,
// thumbnails and layout files are all named relative to a data folder and found through here.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The per-user data folder: the user's documents folder joined with "Mosaica". The documents
// folder follows the XDG convention: XDG_DOCUMENTS_DIR from the environment, else the entry of
// that name in the user-dirs file ($XDG_CONFIG_HOME/user-dirs.dirs, by default
// ~/.config/user-dirs.dirs; "$HOME" expanded), else $HOME/Documents. None when no home is known.
// Whoever writes files (layout files) or tells the user where to put them names this folder.
std::optional<std::filesystem::path> UserDataFolder();

// The ordered folders searched for data: the per-user folder (documents/Mosaica), the
// executable's folder joined with "data", the executable's parent joined with "data", and the
// parent joined with "share/mosaica" (where an installed program's data lies).
// A folder whose base SDL does not report is left out. Rebuilt on every call.
std::vector<std::filesystem::path> DataFolders();

// The first data folder's entry of that relative name that exists (any kind of entry), or the
// relative name unchanged when none does.
std::filesystem::path FindDataFile(const std::string& relative_name);

// The regular files directly inside that relative folder of every data folder; a file of an
// earlier data folder hides one of the same relative name in a later one.
std::vector<std::filesystem::path> ListDataFiles(const std::string& relative_folder);

// The whole file; throws "missing <file name>" when it cannot be opened.
std::vector<uint8_t> ReadFile(const std::filesystem::path& path);

// The file's first `max_bytes` bytes at most (the whole file when it is shorter), with the errors
// of ReadFile. A caller that knows the sizes it accepts passes one more than the largest, so that
// an oversized file fails its size check after only that much was read, never the whole file.
std::vector<uint8_t> ReadFile(const std::filesystem::path& path, uintmax_t max_bytes);
