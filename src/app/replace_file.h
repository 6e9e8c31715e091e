// Writing a file without ever leaving a half-written one under its name: the program's own files
// (layout files, map pictures) all go through here, and so do the folders made for them.
#pragma once

#include <cstdio>
#include <filesystem>
#include <functional>

// Creates `folder` and whatever folders above it are missing. Only for the program's own per-user
// folders, made on demand; a path the user typed names a folder that must already be there.
// Throws std::runtime_error "cannot write <folder>: <reason>".
void CreateFolders(const std::filesystem::path& folder);

// Writes `path` through a temporary file beside it (its name + ".tmp" + the process id): `write`
// puts the content into the open temporary and throws std::runtime_error when it cannot; the
// temporary is then flushed to disk and renamed over `path`. On any failure the temporary is
// removed, `path` is left as it was, and std::runtime_error says "cannot write <path>: <reason>"
// (the reason "no folder <folder>" when the folder is not there: it is never created here).
void ReplaceFile(const std::filesystem::path& path, const std::function<void(std::FILE*)>& write);

// The two system calls that make a written temporary the file: flushing it to disk, and renaming
// it over the old one. Tests replace them to fail one, or to see the order they come in.
struct ReplaceFileCalls {
  int (*sync)(int fd);
  int (*rename)(const char* from, const char* to);
};
extern ReplaceFileCalls replace_file_calls;
