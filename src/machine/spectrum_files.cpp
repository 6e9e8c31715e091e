// Finding and naming snapshot files.
#include "machine/spectrum_files.h"

#include "app/data_files.h"

namespace fs = std::filesystem;

fs::path SnapshotFilePath(const std::string& snapshot_name) {
  const fs::path path(snapshot_name);
  return path.is_absolute() ? path : FindDataFile("games/" + snapshot_name);
}

std::string SnapshotDisplayName(const std::string& snapshot_name) {
  const fs::path path(snapshot_name);
  return path.is_absolute() ? path.filename().string() : snapshot_name;
}

std::string TitleSnapshotName(const std::string& title) {
  const std::string sna = title + ".sna";
  for (const char* extension :
       {".sna", ".z80", ".szx", ".Z80", ".SZX", ".tzx", ".tap", ".pzx", ".csw", ".TZX", ".TAP", ".PZX", ".CSW"}) {
    const std::string relative = "games/" + title + extension;
    // A result equal to the relative path counts as not found. The name returned leaves out
    // "games/", because SnapshotFilePath puts that in front itself.
    if (FindDataFile(relative) != fs::path(relative)) return title + extension;
  }
  // Reached when no extension matched: title "abc" still gives "abc.sna", so a returned name does
  // not prove that the file exists.
  return sna;
}
