// Writing a file without ever leaving a half-written one under its name: the program's own files
// (layout files, map pictures) all go through here.
#pragma once

#include <cstdio>
#include <filesystem>
#include <functional>

// Writes `path` through a temporary file beside it (its name + ".tmp" + the process id): `write`
// puts the content into the open temporary and throws std::runtime_error when it cannot; the
// temporary is then flushed to disk and renamed over `path`. On any failure the temporary is
// removed, `path` is left as it was, and std::runtime_error carries the reason. The folder must
// exist.
void ReplaceFile(const std::filesystem::path& path, const std::function<void(std::FILE*)>& write);
